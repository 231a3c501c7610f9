#include "FeatureSheet.h"

#include <QGroupBox>

FeatureSheet::FeatureSheet(quint16 attributes, QWidget* parent, const QString& name)
    : QWidget(parent), Attributes<FeatureSheetAttr>(attributes), m_name(name)
{
    setProperty("cssClass", QStringLiteral("sheet"));
    if (auto* owner = qobject_cast<FeatureSheet*>(parent))
        m_parentSheet = owner;
}

quint32 FeatureSheet::completeStatus(QString&)
{
    quint32 status = WidgetStatus::Complete;
    if (m_groupBox && m_groupBox->isCheckable() && m_groupBox->isChecked())
        status |= WidgetStatus::GroupChecked;
    return status;
}

void FeatureSheet::addSheet(FeatureSheet* child)
{
    if (!child || m_children.contains(child))
        return;
    child->setParent(this);
    child->m_parentSheet = this;
    m_children.append(child);
}

SettingsXmlElement FeatureSheet::settingsElement(const SettingsXmlElement& element) const
{
    return element.child(key());
}

void FeatureSheet::setupSheet()
{
    if (m_groupBox)
        return;
    // Where the page dialog shows the box is its business; the page only owns it.
    m_groupBox = new QGroupBox(tr("Use %1").arg(title()), this);
    m_groupBox->setCheckable(true);
    m_groupBox->setContentsMargins(m_groupBox->contentsMargins().left(), 0, m_groupBox->contentsMargins().right(),
                                   m_groupBox->contentsMargins().bottom());
    m_groupBox->hide();
    connect(m_groupBox, &QGroupBox::toggled, this, &FeatureSheet::toggled);
}

SettingsXmlElement FeatureSheet::pageElement() const
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return SettingsXmlElement();
    return m_name.isEmpty() ? settings->root() : settings->root().child(m_name);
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
    if (saveDocument)
        element.save();
}

void FeatureSheet::loadXml(SettingsXmlElement) {}
