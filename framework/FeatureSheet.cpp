/*
 * Keeps a tree of option pages working as one. Attribute flags are pushed down from a page to its
 * children, attribute words are gathered back up, and a page counts as switched off when a page
 * above it is. Settings travel down the same tree: save and load find a starting element, then
 * each page looks up its own element in the one it was given and passes that on to its children.
 * The group box is styled from the page's own word, so the styling is run again after a flag
 * changes.
 */
#include "FeatureSheet.h"

#include "preferences/FeatureContainerDlg.h"

#include <QGroupBox>
#include <QLayout>

FeatureSheet::FeatureSheet(quint16 attributes, QWidget* parent, const QString& name)
    : QWidget(parent), Attributes<FeatureSheetAttr>(attributes), m_name(name)
{
    setProperty("cssClass", QStringLiteral("sheet"));
    if (auto* owner = qobject_cast<FeatureSheet*>(parent))
        m_parentSheet = owner;
}

// Destroying a page hides it, which moves the focus: a line edit then says
// its editing finished to a page whose own parts are already gone. The
// page's children stop talking to it first.
FeatureSheet::~FeatureSheet()
{
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

QString FeatureSheet::helpKey() const
{
    // The question climbs to the top page, so an override on the way answers for the pages below
    // it.
    return m_parentSheet ? m_parentSheet->helpKey() : QStringLiteral("preferences");
}

FeatureSheet::Word FeatureSheet::value() const
{
    Word word = m_word;
    for (const FeatureSheet* child : m_children)
        word |= child->value();
    return word;
}

void FeatureSheet::setFlag(Word mask, bool on)
{
    Attributes::setFlag(mask, on);
    for (FeatureSheet* child : qAsConst(m_children))
        child->setFlag(mask, on);
    // The qualified call redoes the base styling alone; an override of setupSheet is not run again
    // by a mere flag change.
    FeatureSheet::setupSheet();
}

quint32 FeatureSheet::completeStatus(QString&)
{
    using namespace WidgetStatus;
    constexpr Word checkable = SheetAttr::GroupTitled | SheetAttr::GroupCheckable;
    // Message bits are dropped here, and GroupChecked is worked out from the box below, never
    // taken from m_status.
    quint32 status = m_status & (SwitchedOff | Enabled);
    const QGroupBox* box = groupBox();
    if (testAll(checkable) && box && box->isCheckable() && box->isChecked())
        status |= GroupChecked;
    // An advanced-only page is listed in advanced mode alone.
    constexpr Word advancedOnly = SheetAttr::AdvancedContent | SheetAttr::AdvancedOnly;
    if ((m_word & advancedOnly) == advancedOnly && !(m_word & SheetAttr::AdvancedMode))
        status &= ~Enabled;
    if (m_parentSheet) {
        QString scratch;
        // The call recurses to the top, so being switched off reaches pages at any depth. Messages
        // from above go to the scratch text and do not reach the caller.
        if (m_parentSheet->completeStatus(scratch) & SwitchedOff)
            status |= SwitchedOff;
    }
    // An unchecked group box switches its page off: Enabled alone (0x04) becomes 0x05. A page that
    // has both group bits but no box ends up the same way.
    if ((status & Enabled) && !(status & GroupChecked) && (m_word & checkable) == checkable)
        status |= SwitchedOff;
    return status;
}

FeatureSheet* FeatureSheet::addSheet(FeatureSheet* child)
{
    if (!child)
        return child;
    for (const FeatureSheet* known : qAsConst(m_children)) {
        // The default key is empty, so of several children that keep it the first alone is
        // registered. A refused child is returned like an accepted one and keeps its old parent.
        if (known == child || known->key() == child->key())
            return child;
    }
    child->setParent(this);
    m_children.append(child);
    return child;
}

SettingsXmlElement FeatureSheet::settingsElement(const SettingsXmlElement& element) const
{
    return element.child(key());
}

void FeatureSheet::setupSheet()
{
    constexpr Word checkable = SheetAttr::GroupTitled | SheetAttr::GroupCheckable;
    if (QGroupBox* box = groupBox()) {
        if ((m_word & checkable) == checkable) {
            box->setCheckable(true);
            if (box->title().isEmpty())
                box->setTitle(tr("Use %1").arg(title()));
        } else {
            box->setCheckable(false);
            box->setTitle(QString());
            box->setProperty("cssClass", QStringLiteral("fixed"));
            if (box->layout())
                box->layout()->setContentsMargins(0, 0, 0, 0);
        }
        // This method runs again on each setFlag; without the unique connection one click would
        // emit toggled several times.
        connect(box, &QGroupBox::toggled, this, &FeatureSheet::toggled, Qt::UniqueConnection);
    }
    if (QLayout* own = layout()) {
        QMargins margins = own->contentsMargins();
        margins.setTop(0);
        own->setContentsMargins(margins);
    }
}

SettingsXmlElement FeatureSheet::pageElement() const
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return SettingsXmlElement();
    // The page's own name wins over the path of its dialog's index; with neither, the settings
    // root is used.
    if (!m_name.isEmpty())
        return settings->root().childByPath(m_name);
    if (m_pageIndex && !m_pageIndex->path.isEmpty())
        return settings->root().childByPath(m_pageIndex->path);
    return settings->root();
}

void FeatureSheet::save()
{
    saveXml(pageElement(), true);
}

void FeatureSheet::load()
{
    loadXml(pageElement());
}

void FeatureSheet::saveXml(SettingsXmlElement element, bool saveDocument)
{
    QString scratch;
    // Children of a switched-off page are not written, so their stored values stay as they were.
    // The document itself is still saved when asked for.
    if (!(completeStatus(scratch) & WidgetStatus::SwitchedOff)) {
        const SettingsXmlElement own = settingsElement(element);
        // Children get false, so one save of the tree writes the document once, from the page
        // where it began.
        for (FeatureSheet* child : qAsConst(m_children))
            child->saveXml(own, false);
    }
    if (saveDocument)
        element.save();
}

void FeatureSheet::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = settingsElement(element);
    for (FeatureSheet* child : qAsConst(m_children))
        child->loadXml(own);
}

void FeatureSheet::resetDefaults()
{
    readOptions();
    emit completeChanged();
}
