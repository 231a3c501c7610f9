#include "NodeDriveDetected.h"

#include "Kernel/CVolume.h"
#include "Kernel/KernelTexts.h"
#include "NodeText.h"

namespace {

// Render flag of a one-line tool tip: the line breaks go.
constexpr quint32 kSingleLine = 0x800;

const NodeColumnSet& detectedDriveColumns()
{
    static const NodeColumnSet set = makeColumnSet({{2, 180, AlignLeft, true},
                                                    {36, 80, AlignLeft, true},
                                                    {32, 70, AlignLeft, true},
                                                    {66, 70, AlignRight, false},
                                                    {68, 70, AlignRight, false},
                                                    {55, 70, AlignLeft, true},
                                                    {17, 70, AlignRight, true},
                                                    {41, 100, AlignRight, true},
                                                    {4, 0, AlignLeft, true, ""}},
                                                   NodePropertyId::Title);
    return set;
}

const char* gradeColor(int grade)
{
    if (grade >= HealthGood)
        return "success";
    if (grade >= HealthNotBad)
        return "default";
    if (grade >= HealthBad)
        return "warning";
    return "critical";
}

}

NodeDriveDetected::NodeDriveDetected(CVolume* volume, NodeStatic* scannerNode) : NodeDrive(volume, scannerNode)
{
    setVolumeState(DeviceFlags::Detected, true);
    CVolume* live = nullptr;
    if (volume)
        volume->IsKnownVolume(&live);
    setVolumeState(DeviceFlags::DetectedLive, live != nullptr);
    if (live) {
        const int letter = live->GetDriveLetter();
        const QString letterText = letter >= 0 && letter < 26 ? QString(QChar('A' + letter)) : nodeTr("?");
        setText(NodePropertyId::Title, QStringLiteral("%1: %2").arg(letterText, volume->GetDisplayName()));
    }
}

void NodeDriveDetected::refreshTexts()
{
    const QString title = m_texts.value(NodePropertyId::Title);
    NodeDrive::refreshTexts();
    if (testVolumeState(DeviceFlags::DetectedLive) && !title.isEmpty())
        m_texts.insert(NodePropertyId::Title, title);
}

QString NodeDriveDetected::text(int id) const
{
    if (id != NodePropertyId::Status || hasCachedText(id) || !volume())
        return NodeDrive::text(id);
    return GetHealthRatingName(uint(qualityGrade())) +
           (testAny(+NodeAttr::Scanned) ? nodeTr(", Scanned") : QString());
}

QVariant NodeDriveDetected::data(int id, int role) const
{
    if (role == Qt::ForegroundRole && id == NodePropertyId::Status)
        return nodeColor(gradeColor(qualityGrade()));
    if (role == Qt::ForegroundRole && id == 55)
        return nodeColor("warning");
    return NodeDrive::data(id, role);
}

// Best volumes first when sorted up by status.
bool NodeDriveDetected::lessThan(const NodeCore* other, int id) const
{
    if (id != NodePropertyId::Status)
        return NodeDrive::lessThan(other, id);
    const auto* detected = dynamic_cast<const NodeDriveDetected*>(other);
    return detected && detected->qualityGrade() < qualityGrade();
}

const NodeColumnSet& NodeDriveDetected::columns() const { return detectedDriveColumns(); }

PropertyItem* NodeDriveDetected::properties()
{
    PropertyItem* root = NodeDrive::properties();
    root->addItem(nodeTr("Overall Recovery Status"), text(55), PropertyItem::Critical);
    return root;
}

QString NodeDriveDetected::toolTip(quint32 flags) const
{
    if (!(flags & RenderRichText))
        return QStringLiteral("%1: %2, %3 [%4], Status: %5")
            .arg(text(NodePropertyId::Type), text(NodePropertyId::Size), text(36), text(NodePropertyId::Title),
                 text(NodePropertyId::Status));
    // Labels come from the disk: they are text, not markup.
    QString tip = QStringLiteral("<span style='white-space:nowrap;'><b>%1</b>&nbsp;[%2]</span>"
                                 "<span style='white-space:nowrap;'><b>%3</b>&nbsp;&nbsp;Type:<b>%4</b></span><br/>"
                                 "<span style='white-space:nowrap;'>Status: <b>%5</b></span>")
                      .arg(text(NodePropertyId::Title).toHtmlEscaped(), text(NodePropertyId::Size), text(36),
                           text(NodePropertyId::Type), text(NodePropertyId::Status));
    if (flags & kSingleLine)
        tip.remove(QStringLiteral("<br/>"));
    return tip;
}
