/*
 * Saves and loads a device's state by lending CDeviceStateFile an adapter that answers from the
 * live CDevice. Save and Load each build their own adapter, wrap the chosen volume through it and
 * pass both on. The adapter owns the wrappers, so pointers to them are good only until the call
 * returns.
 */
#include "DeviceState.h"

#include "CDevice.h"
#include "CVolume.h"
#include "Core/CDeviceStateFile.h"
#include "Core/cKernelRoot.h"
#include "Platform/CPlatformFile.h"
#include "Volumes/CVolumeStateFile.h"

#include <memory>
#include <vector>

namespace {

// The device with every volume it lists, each wrapped once so that the state
// file can tell the one volume asked for by its address.
class DeviceStateAdapter : public IStateFileDevice {
public:
    DeviceStateAdapter(CDevice* device, cKernelRoot* root) : m_device(device), m_root(root)
    {
        const int count = device->GetVolumeCount();
        // The list is taken once, at construction. A null volume keeps its place, so the indexes
        // match those of the device.
        for (int i = 0; i < count; ++i)
            m_volumes.emplace_back(new StateFileVolume(device->GetVolume(i)));
    }

    // The wrapper of volume; a volume the device does not list (a found one)
    // gets a wrapper of its own.
    IStateFileVolume* Wrap(CVolume* volume)
    {
        // Null stays null and stands for no single volume being chosen.
        if (!volume)
            return nullptr;
        // Must hand out the same object as GetVolume does, because the volume is recognised by its
        // wrapper's address.
        for (const auto& wrapper : m_volumes)
            if (wrapper->GetVolume() == volume)
                return wrapper.get();
        // There is one spare slot: wrapping another unlisted volume destroys the wrapper returned
        // before.
        m_extra.reset(new StateFileVolume(volume));
        return m_extra.get();
    }

    QString GetModelText() override { return m_device->GetBiosName(); }
    QString GetFirmwareText() override { return m_device->GetBiosVersion(); }
    QString GetSerialText() override { return m_device->GetSerialNumberFrom(0); }
    quint32 GetSectorSize() override { return m_device->GetSectorSize(); }
    quint64 GetTotalSectors() override { return m_device->GetTotalSectors(); }
    int GetVolumeCount() override { return int(m_volumes.size()); }
    IStateFileVolume* GetVolume(int index) override
    {
        if (index < 0 || index >= int(m_volumes.size()) || !m_volumes[size_t(index)]->GetVolume())
            return nullptr;
        return m_volumes[size_t(index)].get();
    }
    bool FileExists(const QString& path) override { return m_root && m_root->FileExists(path); }
    // The adapter keeps no pointer to the new file, so whoever asked for it has to delete it.
    CPlatformFile* NewFile(const QString& path) override { return new CPlatformFile(m_root, path, PlatformFileFile); }

private:
    CDevice* m_device;
    cKernelRoot* m_root;
    std::vector<std::unique_ptr<StateFileVolume>> m_volumes;
    std::unique_ptr<StateFileVolume> m_extra;
};

} // namespace

bool DeviceState::Save(const QString& path, bool overwrite, const QString& comment, CVolume* onlyVolume,
                       const QByteArray& clientData, int* error)
{
    // Has to outlive the state file object, which works through its address.
    DeviceStateAdapter device(&m_device, m_device.GetRoot());
    return CDeviceStateFile(&device).Save(path, overwrite, comment, device.Wrap(onlyVolume), clientData, error);
}

bool DeviceState::Load(const QString& path, CVolume* onlyVolume, QByteArray* clientData, int* error)
{
    DeviceStateAdapter device(&m_device, m_device.GetRoot());
    return CDeviceStateFile(&device).Load(path, device.Wrap(onlyVolume), clientData, error);
}
