#pragma once

// A volume as the device state file sees it. The device wraps each of its
// volumes in one of these when it saves or loads a state file.

#include "Core/CDeviceStateFile.h"

class CVolume;

class StateFileVolume : public IStateFileVolume {
public:
    explicit StateFileVolume(CVolume* volume) : m_volume(volume) {}
    CVolume* GetVolume() const { return m_volume; }
    quint64 GetFirstSector() override;
    FileSystemKind GetFileSystemType() override;
    bool SaveToStream(CBlockStream* stream) override;
    bool LoadFromStream(CBlockStream* stream, int headerSize) override;

private:
    CVolume* m_volume;
};
