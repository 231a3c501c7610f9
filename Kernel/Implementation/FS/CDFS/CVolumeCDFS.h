#pragma once

// The ISO 9660 volume (CD and DVD images and discs). Mount walks the volume
// descriptor set from sector 16 and builds the metadata entries: "$Descriptor"
// (the set itself), "$RootDOS" (the primary tree), "$RootWIN" (the Joliet tree),
// further trees of later supplementary descriptors ("$Root1999" for an ISO
// 9660:1999 descriptor) and "$ElTorito" (the boot catalog, its images as
// children). One tree is the root: Rock Ridge names where the primary tree has
// them, else Joliet, else the primary tree; SelectCopy picks another. Sectors
// are 2048 bytes whatever the device's sector size.

#include "Volumes/CVolumeXXX.h"

#include <QVector>

class CEntryCDFS;

class CVolumeCDFS : public CVolumeXXX {
public:
    static constexpr quint8 TreePrimary = 0;
    static constexpr quint8 TreeJoliet = 1;
    static constexpr quint8 TreeAutomatic = 255;
    // Bytes of folder data read at once; a folder claiming more is refused.
    static constexpr quint32 MaxFolderBytes = 256u << 20;
    // Sectors of a boot catalog walked at most.
    static constexpr int MaxCatalogSectors = 32;

    struct Tree {
        CEntryCDFS* root = nullptr;
        quint64 descriptorSector = ~quint64(0);
        bool wide = false;        // names are big-endian UTF-16 (Joliet)
        int suspSkip = -1;        // Rock Ridge: bytes to skip in each system-use area
    };

    CVolumeCDFS(CPartition* partition, const PlatformVolumeInfo& info);
    ~CVolumeCDFS() override;

    quint64 GetMaxFileSize() override { return 0xFFFFFFFFull; }
    bool IsClusterFree(quint64) override { return false; }
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    bool Mount() override;

    quint64 GetPrimarySector() const { return m_primarySector; }
    quint64 GetSupplementarySector() const { return m_supplementarySector; }
    quint8 GetTreeChoice() const { return m_treeChoice; }
    // Trees present: 0 primary, 1 Joliet, then the later supplementary trees.
    int GetTreeCount() const;
    const Tree* GetTree(int index) const;
    CEntryCDFS* GetDescriptorEntry() const { return m_descriptor; }
    CEntryCDFS* GetElToritoEntry() const { return m_elTorito; }
    quint64 GetFirstClusterNumber() const { return m_firstCluster; }
    quint64 GetLastClusterNumber() const { return m_lastCluster; }

    // Reads bytes of the volume; false when any part could not be read.
    bool ReadVolumeBytes(quint64 offset, quint32 length, char* buffer);
    void Report(const QString& text);

private:
    void ReadDescriptor(quint64 sector, const QByteArray& bytes);
    CEntryCDFS* MakeTreeRoot(const QByteArray& bytes, const char* name, quint32 created);
    void AddTree(int index, CEntryCDFS* root, quint64 sector, bool wide);
    void ReadBootCatalog();
    quint64 HardDiskImageSize(quint32 loadSector, quint16 count);
    void Announce(CEntryCDFS* entry);

    quint64 m_primarySector = ~quint64(0);
    quint64 m_supplementarySector = ~quint64(0);
    CEntryCDFS* m_descriptor = nullptr;
    CEntryCDFS* m_elTorito = nullptr;
    QVector<Tree> m_trees;
    quint8 m_treeChoice = TreeAutomatic;
};
