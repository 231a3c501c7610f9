#pragma once

// The node of one signature scan of a stretch of a disk: a partition node
// makes it on first use as an extra child. It owns the kernel's scanner for
// that scan, shows the scan's state in its texts and, when populated, lists
// the files and the lost volumes the scanner found.

#include "NodeCore.h"

#include <QHash>
#include <QVector>

class cScanner;
class NodeDriveDetected;
class NodeFile;
class QDateTime;

class NodeScanner : public NodeStatic {
public:
    struct Range {
        quint64 first = 0;
        quint64 count = 0;
    };

    // A scanner of the parent's sectors for every catalogued file type; null
    // without a parent.
    static NodeScanner* create(NodeCore* parent);
    // Takes the scanner.
    NodeScanner(cScanner* scanner, NodeCore* deviceNode, NodeCore* parent);
    ~NodeScanner() override;

    cScanner* scanner() const { return m_scanner; }
    bool isComplete() const;
    const QVector<Range>& ranges() const { return m_ranges; }
    quint64 totalSectors() const { return m_totalSectors; }
    qint32 stamp() const { return m_stamp; }
    // The node's "ID": month + day + year + hour + minute + second.
    static qint32 stampOf(const QDateTime& time);

    void populate(Threads::NodeTag& tag) override;
    void reset(bool deep) override;
    QString text(int id) const override;
    const NodeColumnSet& columns() const override;
    PropertyItem* properties() override;

private:
    QString sectorsScanned() const;

    QVector<Range> m_ranges;
    qint32 m_stamp = 0;
    cScanner* m_scanner;
    NodeCore* m_deviceNode;
    QVector<int> m_fileTypes;
    quint64 m_totalSectors = 0;
    QVector<NodeFile*> m_foundFiles;
    QHash<CVolume*, NodeDriveDetected*> m_foundDrives;
};
