#pragma once

// One file entry of a volume: live, deleted, or found by its signature. It
// gives the file's texts, type and icon, its order and filter test, and the
// previews (picture, text, one sector as hexadecimal, a copy on disk).

#include "NodeCore.h"

#include <QPixmap>

class NodeDrive;

class NodeFile : public NodeCore, public IStorageGeometry, public IKernelStorage {
public:
    NodeFile(CEntry* entry, NodeCore* parent);

    QIcon icon() const override;
    QString text(int id) const override;
    bool matches(const NodeFilter& filter) const override;
    bool lessThan(const NodeCore* other, int id) const override;
    bool sortsByText(int id) const override;
    const NodeColumnSet& columns() const override;
    bool isDescendantOf(const NodeCore* node) const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    QMenu* contextMenu(quint32 flags) override;
    // A file with data opens in the hex editor; an empty one at its record.
    QAction* defaultAction() override;

    QString typeName() const;
    // The whole file as a picture; null when the bytes are none. Throws GenericError.
    QPixmap previewPixmap() const;
    // The first bytes (4096 for a limit of 0) as local 8-bit text. Throws GenericError.
    QString previewText(quint32 limit) const;
    // One sector as rows of hexadecimal and characters; empty past the end. Throws GenericError.
    QString previewHex(quint64 sector) const;
    // 0 creation, 1 modification, 2 access.
    void dateGroup(int which, QString& year, QString& month, QString& day) const;
    QString extensionKey(bool withDot) const;
    // Writes the file into the preview store and returns the copy's path;
    // throws GenericError when the copy cannot be written.
    QString temporaryCopy() const;
    NodeDrive* driveNode() const;

    quint64 foundPosition() const { return m_found; }
    void setFoundPosition(quint64 position) { m_found = position; }

    // IStorageGeometry
    quint64 startSector() const override { return m_found; }
    quint64 sectorCount() const override;
    quint64 size() const override;

    // IKernelStorage
    cStorage* storage() const override;
    CDevice* device() const override;
    CVolume* volume() const override;
    CEntry* entry() const override { return m_entry; }
    CPartMan* partMan() const override;

    // The most preview copies kept at once; older ones are deleted.
    static constexpr int MaxTemporaryCopies = 5;
    static QStringList temporaryCopies();

private:
    QByteArray readWhole() const;

    quint64 m_found = 0;
    CEntry* m_entry;
};
