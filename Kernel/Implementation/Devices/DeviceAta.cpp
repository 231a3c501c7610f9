// The hidden areas: the HPA through SET MAX ADDRESS, the DCO through DEVICE
// CONFIGURATION. Without a handle the pass-through functions fail, and so does
// every operation here.

#include "DeviceAta.h"

#include "AtaPassThrough.h"
#include "DeviceIdentity.h"

#include <cstring>
#include <utility>

namespace {

constexpr int kBlock = 512;

// ATA commands and their sub-commands.
constexpr quint8 kIdentifyDevice = 0xEC;
constexpr quint8 kIdentifyPacketDevice = 0xA1;
constexpr quint8 kReadNativeMax = 0xF8;
constexpr quint8 kReadNativeMaxExt = 0x27;
constexpr quint8 kSetMax = 0xF9;
constexpr quint8 kSetMaxExt = 0x37;
constexpr quint8 kDeviceConfiguration = 0xB1;
constexpr quint8 kDcoRestore = 0xC0;
constexpr quint8 kDcoIdentify = 0xC2;
constexpr quint8 kDcoSet = 0xC3;
constexpr quint8 kSmartReadData = 0xD0;
constexpr quint8 kSmartReadThresholds = 0xD1;
constexpr quint8 kSmartReturnStatus = 0xDA;

constexpr int kAttributeRecords = 30;
constexpr int kAttributeSize = 12;

// IDENTIFY string fields: first word and length in words.
constexpr int kSerialWord = 10, kSerialWords = 10;
constexpr int kFirmwareWord = 23, kFirmwareWords = 4;
constexpr int kModelWord = 27, kModelWords = 20;

quint16 Word(const quint8* block, int index)
{
    return quint16(block[index * 2] | (block[index * 2 + 1] << 8));
}

quint32 DoubleWord(const quint8* block, int index)
{
    return quint32(Word(block, index)) | (quint32(Word(block, index + 1)) << 16);
}

quint64 QuadWord(const quint8* block, int index)
{
    return quint64(DoubleWord(block, index)) | (quint64(DoubleWord(block, index + 2)) << 32);
}

quint64 Read48(const quint8* bytes)
{
    quint64 value = 0;
    for (int i = 5; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void Write48(quint8* bytes, quint64 value)
{
    for (int i = 0; i < 6; ++i)
        bytes[i] = quint8(value >> (8 * i));
}

bool AllZero(const quint8* block)
{
    for (int i = 0; i < kBlock; ++i)
        if (block[i])
            return false;
    return true;
}

quint8 ByteSum(const quint8* block, int count)
{
    quint8 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = quint8(sum + block[i]);
    return sum;
}

bool LbaSupported(const quint8* identify)
{
    return Word(identify, 49) & 0x0200;
}

// Word 83 valid with the 48-bit feature set supported, and enabled in word 86.
bool UsesLba48(const quint8* identify)
{
    return (Word(identify, 83) & 0xC400) == 0x4400 && (Word(identify, 86) & 0x0400);
}

bool WordValid(quint16 value)
{
    return (value & 0xC000) == 0x4000;
}

void SwapWords(quint8* block, int firstWord, int words)
{
    for (int i = firstWord * 2; i < (firstWord + words) * 2; i += 2)
        std::swap(block[i], block[i + 1]);
}

QString FieldText(const quint8* block, int firstWord, int words)
{
    const char* bytes = reinterpret_cast<const char*>(block + firstWord * 2);
    const int length = int(strnlen(bytes, size_t(words * 2)));
    return QString::fromLatin1(bytes, length).trimmed();
}

// The minor version number (word 81) -> the ATA standard it names.
quint8 StandardOfMinor(quint16 minor)
{
    static const quint8 standards[35] = {0,   1, 1, 1, 2, 2, 253, 2, 253, 2, 3, 3, 3, 4, 4, 4, 4, 4,
                                         4,   5, 4, 5, 5, 4, 6,   6, 7,   6, 6, 0, 7, 0, 0, 7, 6};
    return standards[minor];
}

void DecodeStandard(const quint8* identify, quint8* standard, quint16* minor)
{
    const quint16 major = Word(identify, 80);
    const quint16 minorWord = Word(identify, 81);
    quint8 number = 255;
    quint16 minorOut = 0xFFFF;
    if (major != 0 && major != 0xFFFF) {
        if (minorWord >= 1 && minorWord <= 34) {
            number = StandardOfMinor(minorWord);
            minorOut = minorWord;
        } else {
            number = 1;
            for (int bit = 15; bit >= 1; --bit)
                if (major & (1u << bit)) {
                    number = quint8(bit);
                    break;
                }
        }
    }
    if (standard)
        *standard = number;
    if (minor)
        *minor = minorOut;
}

// The raw value of an attribute as the drive means it: some keep unrelated
// counters in the upper bytes.
quint64 AttributeRaw(quint8 id, quint64 raw)
{
    switch (id) {
    case 3: case 5: case 165: case 170: case 173: case 190: case 194: case 196: case 230: case 231:
        return raw & 0xFFFF;
    case 9: case 240:
        return raw & 0xFFFFFFFF;
    default:
        return raw;
    }
}

quint8 AttributeState(quint8 current, quint8 worst, quint8 threshold)
{
    if (current == 0)
        return worst == 0 && threshold == 0 ? 0 : 2;
    if (current <= threshold)
        return 2;
    return worst <= threshold ? 1 : 0;
}

template <typename T>
void Clear(QVector<T>* list)
{
    if (list)
        list->clear();
}

template <typename T>
void Append(QVector<T>* list, T value)
{
    if (list)
        list->append(value);
}

template <typename T>
void Put(T* out, T value)
{
    if (out)
        *out = value;
}

} // namespace

bool DeviceAta::ReadIdentifyData(quint8* block)
{
    if (!block)
        return false;
    memset(block, 0, kBlock);
    if (AtaPassThrough(m_handle, kIdentifyDevice, 0, 0, -1, false, block, nullptr, 0) && !AllZero(block))
        return true;
    memset(block, 0, kBlock);
    if (AtaPassThrough(m_handle, kIdentifyPacketDevice, 0, 0, -1, false, block, nullptr, 0) && !AllZero(block))
        return true;
    memset(block, 0, kBlock);
    if (AtaIdentify(m_handle, block) && !AllZero(block))
        return true;
    memset(block, 0, kBlock);
    return false;
}

bool DeviceAta::GetIdentity(QString* model, QString* serial, QString* firmware, quint64* sizeBytes,
                            quint8* ataStandard, quint16* ataMinor, quint8* smartState, quint8* offlineStatus,
                            quint8* selfTestStatus, int* offlineSeconds, quint8* offlineCapability,
                            int* smartCapability, quint8* errorLogCapability, quint8* shortTestMinutes,
                            quint8* extendedTestMinutes, quint8* conveyanceTestMinutes)
{
    quint8 id[kBlock];
    if (!ReadIdentifyData(id) || !Word(id, 1) || !Word(id, 3) || !Word(id, 6))
        return false;

    if (!IdentifyTextsInReadingOrder(id)) {
        SwapWords(id, kModelWord, kModelWords);
        SwapWords(id, kSerialWord, kSerialWords);
        SwapWords(id, kFirmwareWord, kFirmwareWords);
    }
    Put(model, FieldText(id, kModelWord, kModelWords));
    Put(serial, FieldText(id, kSerialWord, kSerialWords));
    Put(firmware, FieldText(id, kFirmwareWord, kFirmwareWords));

    if (sizeBytes) {
        quint64 sectors = quint64(Word(id, 1)) * Word(id, 3) * Word(id, 6);
        if (LbaSupported(id)) {
            sectors = DoubleWord(id, 60);
            if (WordValid(Word(id, 83)) && (Word(id, 86) & 0x0400))
                sectors = QuadWord(id, 100);
        }
        // Words 100-103 are outside input: keep the product inside 64 bits.
        *sizeBytes = sectors > (~quint64(0) >> 9) ? ~quint64(0) : sectors * 512;
    }
    if (ataStandard || ataMinor)
        DecodeStandard(id, ataStandard, ataMinor);

    if (smartState) {
        quint8 state = 1;
        if (!WordValid(Word(id, 87))) {
            if (!SmartPassThrough(m_handle, kSmartReturnStatus, nullptr))
                state = 2;
        } else if (!(Word(id, 85) & 0x0001)) {
            state = 3;
        }
        *smartState = state;
    }

    if (!offlineStatus && !selfTestStatus && !offlineSeconds && !offlineCapability && !smartCapability
        && !errorLogCapability && !shortTestMinutes && !extendedTestMinutes && !conveyanceTestMinutes)
        return true;
    quint8 data[kBlock];
    if (!SmartPassThrough(m_handle, kSmartReadData, data))
        return false;
    Put(offlineStatus, data[362]);
    Put(selfTestStatus, data[363]);
    Put(offlineSeconds, int(data[364] | (data[365] << 8)));
    Put(offlineCapability, data[367]);
    Put(smartCapability, int(data[368] | (data[369] << 8)));
    Put(errorLogCapability, data[370]);
    Put(shortTestMinutes, data[372]);
    Put(extendedTestMinutes, data[373]);
    Put(conveyanceTestMinutes, data[374]);
    return true;
}

bool DeviceAta::GetSmartAttributes(QVector<quint8>* ids, QVector<quint8>* currents, QVector<quint8>* worsts,
                                   QVector<quint8>* thresholds, QVector<quint8>* notPrefailure,
                                   QVector<quint8>* notOnline, QVector<quint8>* states, QVector<quint64>* raws)
{
    Clear(ids);
    Clear(currents);
    Clear(worsts);
    Clear(thresholds);
    Clear(notPrefailure);
    Clear(notOnline);
    Clear(states);
    Clear(raws);
    quint8 data[kBlock];
    quint8 limits[kBlock];
    if (!SmartPassThrough(m_handle, kSmartReadData, data)
        || !SmartPassThrough(m_handle, kSmartReadThresholds, limits))
        return false;

    for (int i = 0; i < kAttributeRecords; ++i) {
        const quint8* record = data + 2 + i * kAttributeSize;
        const quint8 id = record[0];
        if (!id)
            continue;
        quint8 threshold = 0;
        for (int j = 0; j < kAttributeRecords; ++j) {
            const quint8* limit = limits + 2 + j * kAttributeSize;
            if (limit[0] == id) {
                threshold = limit[1];
                break;
            }
        }
        const quint16 flags = quint16(record[1] | (record[2] << 8));
        Append(ids, id);
        Append(currents, record[3]);
        Append(worsts, record[4]);
        Append(thresholds, threshold);
        Append(notPrefailure, quint8((flags & 1) ? 0 : 1));
        Append(notOnline, quint8((flags & 2) ? 0 : 1));
        Append(states, AttributeState(record[3], record[4], threshold));
        Append(raws, AttributeRaw(id, Read48(record + 5)));
    }
    return true;
}

quint64 DeviceAta::GetNativeMaxAddress(bool* lba48)
{
    quint8 id[kBlock];
    if (!ReadIdentifyData(id))
        return 0;
    const bool extended = UsesLba48(id);
    Put(lba48, extended);
    quint64 lba = 0;
    if (!AtaPassThrough(m_handle, extended ? kReadNativeMaxExt : kReadNativeMax, 0, 0, 0, extended, nullptr,
                        &lba, 0))
        return 0;
    return lba + 1;
}

bool DeviceAta::GetHiddenAreas(quint64* accessibleSectors, quint64* nativeSectorsHpa, quint64* nativeSectorsDco)
{
    Put(accessibleSectors, quint64(0));
    Put(nativeSectorsHpa, quint64(0));
    Put(nativeSectorsDco, quint64(0));
    quint8 id[kBlock];
    if (!ReadIdentifyData(id))
        return false;
    const bool extended = UsesLba48(id);
    quint64 accessible = DoubleWord(id, 60);
    if (!LbaSupported(id))
        accessible = DoubleWord(id, 57);
    else if (extended)
        accessible = QuadWord(id, 100);
    Put(accessibleSectors, accessible);

    if (nativeSectorsHpa) {
        const quint64 native = GetNativeMaxAddress(nullptr);
        *nativeSectorsHpa = native < accessible ? 0 : native;
    }
    if (nativeSectorsDco) {
        quint8 dco[kBlock] = {};
        if (AtaPassThrough(m_handle, kDeviceConfiguration, kDcoIdentify, 0, -1, false, dco, nullptr, 0)
            && ByteSum(dco, kBlock) == 0) {
            const quint64 native = Read48(dco + 6) + 1;
            *nativeSectorsDco = native < accessible ? 0 : native;
        }
    }
    return extended;
}

bool DeviceAta::SetHpa(quint64 hiddenSectors)
{
    bool lba48 = false;
    const quint64 native = GetNativeMaxAddress(&lba48);
    // Never hide every sector (and mind hiddenSectors + 1 wrapping around).
    if (native == 0 || hiddenSectors >= native - 1)
        return false;
    quint64 maxLba = native - hiddenSectors - 1;
    const bool extended = maxLba >= 0x10000000 || lba48;
    return AtaPassThrough(m_handle, extended ? kSetMaxExt : kSetMax, 0, 0xE0, 0, extended, nullptr, &maxLba,
                          0);
}

bool DeviceAta::SetDco(quint64 hiddenSectors)
{
    quint8 dco[kBlock] = {};
    if (!AtaPassThrough(m_handle, kDeviceConfiguration, kDcoIdentify, 0, -1, false, dco, nullptr, 0)
        || ByteSum(dco, kBlock) != 0)
        return false;
    if (hiddenSectors == 0)
        return AtaPassThrough(m_handle, kDeviceConfiguration, kDcoRestore, 0, 0, false, nullptr, nullptr, 0);
    const quint64 overlay = Read48(dco + 6) + 1;
    if (hiddenSectors >= overlay - 1)
        return false;
    Write48(dco + 6, overlay - hiddenSectors - 1);
    dco[511] = quint8(0 - ByteSum(dco, kBlock - 1));
    return AtaPassThrough(m_handle, kDeviceConfiguration, kDcoSet, 0, 1, false, dco, nullptr, 0);
}
