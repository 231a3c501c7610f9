#pragma once

// The NTFS boot sector as a template, beside a second copy of it (usually the
// backup in the volume's last sector). Its two MFT cluster numbers lead to the
// MFT record template.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class NtfsBootModel : public Model {
    Q_OBJECT
public:
    explicit NtfsBootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;

    // Sectors per cluster from the boot sector's byte; values above 128 are
    // negative powers of two. 0 for 0 and for powers above 21.
    static quint64 sectorsPerCluster(quint8 byte);
};

} // namespace Templates
} // namespace HexEditor
