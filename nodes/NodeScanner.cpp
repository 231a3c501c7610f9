#include "NodeScanner.h"

#include "NodeFile.h"
#include "NodeProperties.h"
#include "NodeText.h"
#include "Population.h"
#include "TextFunctions.h"

#include "Kernel/CScanner.h"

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
    cScanner* scanner = CScanner::Create(storage->device(), {geometry->startSector()}, {geometry->sectorCount()}, {},
                                         fileTypes, QString(), true);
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
    const QDateTime now = QDateTime::currentDateTime();
    m_stamp = now.date().month() + now.date().day() + now.date().year() + now.time().second() + now.time().minute() +
              now.time().hour();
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
    m_attributes |= +NodeAttr::Populated;
}

// Children go with every reset, also a shallow one.
void NodeScanner::reset(bool deep)
{
    m_foundFiles.clear();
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
