#include "NodeScanner.h"

#include "NodeDriveDetected.h"
#include "NodeFile.h"
#include "NodeProperties.h"
#include "NodeText.h"
#include "Population.h"
#include "TextFunctions.h"

#include "Kernel/CScanner.h"
#include "Kernel/KernelTexts.h"

#include <QDateTime>
#include <QLocale>

#include <memory>

namespace {
constexpr quint8 kCompletedWithErrors = 0x04;

const NodeColumnSet& scannerColumns()
{
    static const NodeColumnSet set = makeColumnSet({{2, 180, AlignLeft, true},
                                                    {28, 70, AlignLeft, true},
                                                    {32, 180, AlignLeft, true},
                                                    {34, 180, AlignLeft, true, "Partitions"},
                                                    {33, 180, AlignLeft, true, "Files"},
                                                    {17, 80, AlignRight, true},
                                                    {4, 0, AlignLeft, true, ""}},
                                                   NodePropertyId::Title);
    return set;
}
}

NodeScanner* NodeScanner::create(NodeCore* parent)
{
    auto* storage = dynamic_cast<IKernelStorage*>(parent);
    auto* geometry = dynamic_cast<IStorageGeometry*>(parent);
    if (!parent || !storage || !geometry)
        return nullptr;
    QVector<int> fileTypes;
    {
        const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
        for (unsigned i = 0; catalog && i < catalog->GetFileTypeCount(); ++i)
            fileTypes << int(i);
    }
    // Lost volumes of every family the kernel can rebuild are sought beside the files.
    cScanner* scanner = CScanner::Create(storage->device(), {geometry->startSector()}, {geometry->sectorCount()},
                                         CScanner::BuiltInFamilies(), fileTypes, QString(), true);
    return new NodeScanner(scanner, parent->deviceNode(), parent);
}

NodeScanner::NodeScanner(cScanner* scanner, NodeCore* deviceNode, NodeCore* parent)
    : NodeStatic(+NodeAttr::Scanner, parent), m_scanner(scanner), m_deviceNode(deviceNode)
{
    if (m_scanner) {
        QVector<quint64> starts, sizes;
        m_scanner->GetScanParameters(&starts, &sizes, nullptr, &m_fileTypes, nullptr, nullptr);
        for (int i = 0; i < starts.size() && i < sizes.size(); ++i) {
            m_ranges.append({starts[i], sizes[i]});
            m_totalSectors += sizes[i];
        }
    }
    m_stamp = stampOf(QDateTime::currentDateTime());
}

qint32 NodeScanner::stampOf(const QDateTime& time)
{
    return time.date().month() + time.date().day() + time.date().year() + time.time().second() +
           time.time().minute() + time.time().hour();
}

NodeScanner::~NodeScanner()
{
    reset(true);
    delete m_scanner;
}

const NodeColumnSet& NodeScanner::columns() const { return scannerColumns(); }

bool NodeScanner::isComplete() const { return m_scanner && m_scanner->GetProgress(nullptr, nullptr) == m_totalSectors; }

void NodeScanner::populate(Threads::NodeTag& tag)
{
    if (!m_scanner) {
        tag.setResult(kCompletedWithErrors);
        return;
    }
    if (testAny(+NodeAttr::Populated) && !tag.isFullRefresh())
        return;
    reset(false);
    if (!m_fileTypes.isEmpty()) {
        const unsigned count = m_scanner->GetFoundFileCount();
        tag.resetProgress(0, int(count));
        tag.setTitle(nodeTr("Populating detected files in %1").arg(text(NodePropertyId::Title)));
        tag.notifyStaged();
        for (unsigned i = 0; i < count; ++i) {
            quint64 first = 0;
            CEntry* entry = m_scanner->GetFoundFile(i, &first, nullptr);
            if (!entry)
                continue;
            auto* file = new NodeFile(entry, this);
            file->setFoundPosition(first);
            m_foundFiles.append(file);
            appendChild(file);
        }
    }
    if (const unsigned volumes = m_scanner->GetFoundVolumeCount()) {
        tag.resetProgress(0, int(volumes));
        tag.setTitle(nodeTr("Populating detected partitions %1").arg(text(NodePropertyId::Title)));
        tag.notifyStaged();
        // The scan may still be adding volumes meanwhile; one listed twice gets one node.
        for (int i = 0; unsigned(i) < m_scanner->GetFoundVolumeCount(); ++i) {
            CVolume* volume = m_scanner->GetFoundVolume(i);
            if (!volume || m_foundDrives.contains(volume))
                continue;
            auto* drive = new NodeDriveDetected(volume, this);
            appendChild(drive);
            m_foundDrives.insert(volume, drive);
        }
    }
    m_attributes |= +NodeAttr::Populated;
}

// Children go with every reset, also a shallow one.
void NodeScanner::reset(bool deep)
{
    m_foundFiles.clear();
    m_foundDrives.clear();
    qDeleteAll(takeChildren());
    NodeStatic::reset(deep);
}

QString NodeScanner::sectorsScanned() const
{
    const quint64 scanned = m_scanner->GetProgress(nullptr, nullptr);
    const int percent = m_totalSectors ? qRound(float(scanned) / float(m_totalSectors) * 100.0f) : 0;
    return nodeTr("%1 sectors [%2%]").arg(scanned).arg(percent);
}

QString NodeScanner::text(int id) const
{
    if (hasCachedText(id))
        return m_texts.value(id);
    switch (id) {
    case 2:
        return nodeTr("Disk Scan at %1 [%2,%3]").arg(text(70), text(34), text(33));
    case 5:
        return QStringLiteral("scanner");
    case 6: {
        const QString product = m_deviceNode ? m_deviceNode->text(52) : QString();
        const QString key = sanitizeName(QStringLiteral("scanner-%1-%2").arg(product, uniqueShortTag()));
        m_texts.insert(6, key);
        return key;
    }
    case 26:
        return QString::number(m_stamp);
    case 28:
        return nodeTr("Disk Scan");
    case 32:
        return isComplete() ? nodeTr("Completed") : nodeTr("Incomplete");
    default:
        break;
    }
    if (!m_scanner || !(id == 33 || id == 34 || id == 70 || id == 71 || id == 73))
        return NodeStatic::text(id);
    QDateTime started, ended;
    switch (id) {
    case 33:
        return QString::number(m_scanner->GetFoundFileCount());
    case 34:
        return QString::number(m_scanner->GetFoundVolumeCount());
    case 70:
    case 71:
        m_scanner->GetProgress(&started, &ended);
        return QLocale().toString(id == 70 ? started : ended, QLocale::ShortFormat);
    default:
        return sectorsScanned();
    }
}

PropertyItem* NodeScanner::properties()
{
    PropertyItem* root = NodeStatic::properties();
    PropertyItem* result = root->addGroup(nodeTr("Scan Result"));
    result->addItem(nodeTr("Index"), QString::number(m_stamp));
    for (int id : {34, 33})
        result->addItem(propertyTitle(id), text(id));
    result->addItem(propertyTitle(32), text(32), QString(),
                    isComplete() ? PropertyItem::Success : PropertyItem::Warning);
    for (int id : {70, 71, 73})
        result->addItem(propertyTitle(id), text(id));

    QVector<quint64> starts, sizes;
    QVector<int> fileSystems;
    bool ignoreErrors = false;
    if (m_scanner)
        m_scanner->GetScanParameters(&starts, &sizes, &fileSystems, &m_fileTypes, nullptr, &ignoreErrors);
    PropertyItem* options = root->addGroup(nodeTr("Scan Options"));
    options->addItem(nodeTr("Ignore Read Errors"), ignoreErrors ? nodeTr("Yes") : nodeTr("No"));
    QString systems;
    for (int kind : qAsConst(fileSystems))
        systems += GetFileSystemName(uint(kind)) + QStringLiteral("; ");
    options->addItem(nodeTr("File Systems Filter"), systems);
    const auto rangeText = [](quint64 first, quint64 count) {
        return nodeTr("Offset: %1; Total: %2;").arg(first).arg(count);
    };
    const int rangeCount = qMin(starts.size(), sizes.size());
    if (rangeCount == 1) {
        options->addItem(nodeTr("Scan Range, Sectors"), rangeText(starts[0], sizes[0]));
    } else {
        PropertyItem* ranges = options->addYesNo(nodeTr("Scan Range, Sectors"), true, -1);
        for (int i = 0; i < rangeCount; ++i)
            ranges->addItem(QString(), rangeText(starts[i], sizes[i]));
    }

    if (m_fileTypes.isEmpty()) {
        root->addItem(nodeTr("File Signatures"), nodeTr("No File Signatures selected"), PropertyItem::Warning);
        return root;
    }
    PropertyItem* signatures = root->addItem(
        nodeTr("File Signatures"), nodeTr("%1 File Signatures selected").arg(m_fileTypes.size()));
    const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
    for (int type : qAsConst(m_fileTypes)) {
        QString description, extension;
        if (catalog)
            catalog->GetFileTypeInfo(unsigned(type), &description, &extension);
        signatures->addItem(description, extension);
    }
    return root;
}
