#pragma once

// The ATA conversation with one disk through its platform handle: IDENTIFY
// DEVICE, S.M.A.R.T. attributes and the two hidden areas at the end of a disk.
// A null handle (image, RAID, virtual device) fails every operation. Every
// output pointer may be null.

#include <QString>
#include <QVector>

class CPlatformFile;

class DeviceAta {
public:
    explicit DeviceAta(CPlatformFile* handle) : m_handle(handle) {}

    bool ReadIdentifyData(quint8* block);
    bool GetIdentity(QString* model, QString* serial, QString* firmware, quint64* sizeBytes, quint8* ataStandard,
                     quint16* ataMinor, quint8* smartState, quint8* offlineStatus, quint8* selfTestStatus,
                     int* offlineSeconds, quint8* offlineCapability, int* smartCapability,
                     quint8* errorLogCapability, quint8* shortTestMinutes, quint8* extendedTestMinutes,
                     quint8* conveyanceTestMinutes);
    bool GetSmartAttributes(QVector<quint8>* ids, QVector<quint8>* currents, QVector<quint8>* worsts,
                            QVector<quint8>* thresholds, QVector<quint8>* notPrefailure, QVector<quint8>* notOnline,
                            QVector<quint8>* states, QVector<quint64>* raws);
    quint64 GetNativeMaxAddress(bool* lba48);
    bool GetHiddenAreas(quint64* accessibleSectors, quint64* nativeSectorsHpa, quint64* nativeSectorsDco);
    bool SetHpa(quint64 hiddenSectors);
    bool SetDco(quint64 hiddenSectors);

private:
    CPlatformFile* m_handle;
};
