/*
 * Fills the model, firmware, serial number and rotation fields of a PlatformDeviceInfo in steps
 * whose order counts. The descriptor's texts come first, usable IDENTIFY texts replace them, and
 * the unit serial step fills gaps in model and firmware. Each source writes its own serial slot, 1
 * to 3, so the last step can compare the slots and repair swapped ones. Texts from the descriptor
 * and the INQUIRY page share NormalizeSerialText, while the IDENTIFY block has its own decoding.
 */
#include "DeviceIdentity.h"

#include "AtaPassThrough.h"
#include "Platform/AtaTransport.h"
#include "Platform/CPlatformFile.h"

#include <cstring>

namespace {

bool IsSerialChar(char c)
{
    return c == ' ' || c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keeps the part before the first foreign byte, so "AB12*9" gives "AB12"; a foreign byte at the
// front gives an empty text.
QByteArray CutAtInvalid(const QByteArray& bytes)
{
    int n = 0;
    while (n < bytes.size() && IsSerialChar(bytes[n]))
        ++n;
    return bytes.left(n).trimmed();
}

// False for empty input, which keeps an empty serial out of the pair decoding.
bool AllDigits(const QByteArray& bytes)
{
    for (char c : bytes)
        if (c < '0' || c > '9')
            return false;
    return !bytes.isEmpty();
}

// Text of an IDENTIFY string field, taken as it stands or in ATA word order.
QByteArray FieldText(const quint8* block, int firstWord, int words, bool swap)
{
    // ATA stores the first character of a pair in the high byte of a little-endian word, so the
    // bytes "BADC" mean "ABCD". Index i ^ 1 swaps each pair, and the cut at the first NUL follows
    // the swap.
    QByteArray bytes(words * 2, '\0');
    for (int i = 0; i < words * 2; ++i)
        bytes[i] = char(block[firstWord * 2 + (swap ? (i ^ 1) : i)]);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// Tells whether a model text read without swapping already makes sense. The comparison is
// case-sensitive, so the caller passes upper case.
bool HasVendorMarker(const QString& model)
{
    static const char* const markers[] = {"KING", "WDC ", "HITA", "SAMS", "MAXT", "TOSH", "FUJI", "SPCC", "GOOD"};
    for (const char* marker : markers)
        if (model.contains(QLatin1String(marker)))
            return true;
    // "ST" followed by two digits counts at any position; the bound i + 3 keeps the last look
    // inside the text.
    if (model.length() > 3)
        for (int i = 0; i + 3 < model.length(); ++i)
            if (model.at(i) == 'S' && model.at(i + 1) == 'T' && model.at(i + 2).isDigit() && model.at(i + 3).isDigit())
                return true;
    return false;
}

// A pass-through call can report success and still leave the block empty; ApplyAtaIdentity treats
// that as a failed try.
bool AllZero(const quint8* block)
{
    for (int i = 0; i < 512; ++i)
        if (block[i])
            return false;
    return true;
}

} // namespace

QString NormalizeSerialText(const char* text, int length)
{
    if (!text || length <= 0)
        return QString();
    QByteArray bytes = QByteArray(text, length);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    bytes = bytes.trimmed();
    // Some sources hand the serial out as hex digits of its bytes. A plain
    // numeric serial ("20180101") must survive, so the pairs are decoded only
    // when every one of them spells a character that a serial number may hold.
    if (bytes.size() % 2 == 0 && AllDigits(bytes)) {
        // "3132" gives 0x31 and 0x32 and so "12". "20180101" gives 0x20, a permitted blank, then
        // 0x18, which is no serial character, so the digits stay as they are.
        QByteArray decoded;
        bool printable = true;
        for (int i = 0; i < bytes.size() && printable; i += 2) {
            const char c = char(((bytes[i] - '0') << 4) | (bytes[i + 1] - '0'));
            printable = IsSerialChar(c);
            decoded.append(c);
        }
        decoded = decoded.trimmed();
        // Digits that decode to nothing but blanks are kept too: "2020" would turn into an empty
        // text.
        if (printable && !decoded.isEmpty())
            bytes = decoded;
    }
    return QString::fromLatin1(CutAtInvalid(bytes));
}

AtaIdentityTexts DecodeIdentifyBlock(const quint8* block)
{
    AtaIdentityTexts texts;
    // Words are little-endian: the bytes 0x20 0x1C make 0x1C20, which is 7200.
    const auto word = [block](int i) { return quint16(block[i * 2] | (block[i * 2 + 1] << 8)); };
    texts.usable = word(1) && word(3) && word(6);
    if (texts.usable) {
        const QString raw = QString::fromLatin1(FieldText(block, 27, 20, false)).trimmed().toUpper();
        // The byte order is decided once, from the model, and then applied to firmware and serial
        // as well, since those hold nothing to recognise the order by.
        const bool swap = !HasVendorMarker(raw);
        texts.model = QString::fromLatin1(FieldText(block, 27, 20, swap)).left(40).trimmed();
        texts.firmwareRevision = QString::fromLatin1(FieldText(block, 23, 4, swap)).left(8).trimmed();
        texts.serialNumber = QString::fromLatin1(FieldText(block, 10, 10, swap)).left(20).trimmed();
        // Word 217 is 1 for a drive without rotating media and otherwise a speed from 1025 to
        // 65534 per minute. Other values say nothing, and the rate stays -1.
        const quint16 rate = word(217);
        if (rate == 1)
            texts.rotationRate = 0;
        else if (rate >= 1025 && rate <= 65534)
            texts.rotationRate = rate;
    }
    return texts;
}

void ApplyStorageDescriptor(const StorageDescriptor& descriptor, PlatformDeviceInfo* info)
{
    QString model = descriptor.vendor.trimmed();
    const QString product = descriptor.product.trimmed();
    // Vendor and product are joined by one blank; if both are empty, the model already in info
    // stays.
    if (!product.isEmpty())
        model = model.isEmpty() ? product : model + QLatin1Char(' ') + product;
    if (!model.isEmpty())
        info->model = model;
    if (!descriptor.revision.trimmed().isEmpty())
        info->firmwareRevision = descriptor.revision.trimmed();
    // A serial that starts with a control byte is not taken, and slot 1 keeps its value.
    if (!descriptor.serial.isEmpty() && quint8(descriptor.serial[0]) >= 32)
        info->serialNumbers[1] = NormalizeSerialText(descriptor.serial.constData(), descriptor.serial.size());
}

void ApplyAtaIdentity(CPlatformFile* device, int rotational, PlatformDeviceInfo* info)
{
    // Tries IDENTIFY DEVICE (0xEC), then IDENTIFY PACKET DEVICE (0xA1), then AtaIdentify. The
    // block is cleared between tries, or leftovers of a failed one could pass the AllZero test.
    quint8 block[512] = {};
    bool got = AtaPassThrough(device, 0xEC, 0, 0, -1, false, block, nullptr, 0) && !AllZero(block);
    if (!got) {
        memset(block, 0, sizeof block);
        got = AtaPassThrough(device, 0xA1, 0, 0, -1, false, block, nullptr, 0) && !AllZero(block);
    }
    if (!got) {
        memset(block, 0, sizeof block);
        got = AtaIdentify(device, block) && !AllZero(block);
    }
    if (got) {
        const AtaIdentityTexts texts = DecodeIdentifyBlock(block);
        if (texts.usable) {
            if (!texts.model.isEmpty())
                info->model = texts.model;
            if (!texts.firmwareRevision.isEmpty())
                info->firmwareRevision = texts.firmwareRevision;
            // Unlike model and firmware, the serial and the rate are stored even when empty or -1;
            // a rate of -1 lets the fallback below step in.
            info->serialNumbers[2] = texts.serialNumber;
            info->rotationRate = texts.rotationRate;
        }
    }
    // Here 1 means that the disk turns at an unknown speed, unlike in word 217, and 0 means that
    // it does not turn.
    if (info->rotationRate == -1 && rotational >= 0)
        info->rotationRate = rotational ? 1 : 0;
}

void ApplyUnitSerial(CPlatformFile* device, const StorageDescriptor& descriptor, PlatformDeviceInfo* info)
{
    if (info->model.isEmpty()) {
        // A copy without revision and serial lets ApplyStorageDescriptor fill in the model alone.
        StorageDescriptor texts = descriptor;
        texts.revision.clear();
        texts.serial.clear();
        ApplyStorageDescriptor(texts, info);
    }
    if (info->firmwareRevision.isEmpty())
        info->firmwareRevision = descriptor.revision.trimmed();
    if (!device || device->HasFatalError())
        return;
    quint8 page[256] = {};
    Platform::ScsiRequest request;
    // INQUIRY with the vital product data bit set, page 0x80 and room for 255 bytes. The length is
    // given explicitly because the command contains zero bytes.
    request.cdb = QByteArray("\x12\x01\x80\x00\xff\x00", 6);
    request.direction = -1;
    request.data = page;
    request.length = sizeof page;
    request.timeoutSeconds = 3;
    if (Platform::GetAtaTransport()->SendScsi(device->GetPath(), &request) != 0 || request.status != 0
        || request.transferred < 4 || page[1] != 0x80)
        return;
    // The length the page claims is cut to what arrived after its 4-byte header: 20 claimed with
    // 16 bytes transferred leaves 12.
    const int length = qMin<int>(page[3] | (page[2] << 8), int(request.transferred) - 4);
    if (length <= 0 || page[4] < '!')
        return;
    info->serialNumbers[3] = NormalizeSerialText(reinterpret_cast<const char*>(page + 4), length);
}

void CrossCheckSerials(PlatformDeviceInfo* info)
{
    const QString ata = info->serialNumbers[2];
    if (ata.isEmpty())
        return;
    // An odd serial is padded with a blank before the swap, so "ABC" is looked for as "BA C".
    QString padded = ata;
    if (padded.length() % 2)
        padded.append(QLatin1Char(' '));
    for (int i = 0; i + 1 < padded.length(); i += 2)
    {
        const QChar first = padded.at(i);
        padded[i] = padded.at(i + 1);
        padded[i + 1] = first;
    }
    for (int index : {1, 3})
        if (info->serialNumbers[index] == padded)
            info->serialNumbers[index] = ata;
}
