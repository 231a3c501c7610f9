#include "FilterBarCtrl.h"

#include "SettingsXml.h"

#include <QAction>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringListModel>
#include <QToolButton>

#include <utility>

namespace {

const QString kElement = QStringLiteral("filter-bar");
const QString kItem = QStringLiteral("item");
constexpr int kMaxTextLength = 32;

SettingsXmlElement settingsElement()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->rootChild(kElement) : SettingsXmlElement();
}

// Every bar of the program fills and hands out this one filter.
NodeFilter& sharedFilter()
{
    static NodeFilter filter;
    return filter;
}

}

FilterBarCtrl::FilterBarCtrl(QWidget* parent)
    : QToolBar(parent), focusAction(new QAction(tr("Filter"), this)), m_edit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("filter-bar"));
    setMaximumWidth(500);
    setIconSize(QSize(16, 16));
    setWindowTitle(tr("File Filter"));
    setContextMenuPolicy(Qt::CustomContextMenu);

    auto* label = new QLabel(tr("Filter by:"), this);
    label->setIndent(10);
    label->setBuddy(m_edit);
    addWidget(label);
    m_edit->setObjectName(QStringLiteral("filter-text"));
    m_edit->setMinimumWidth(180);
    m_edit->setMaxLength(kMaxTextLength);
    m_edit->setToolTip(tr("File name masks separated by \";\", such as *.jpg; report?.doc"));
    connect(m_edit, &QLineEdit::returnPressed, this, &FilterBarCtrl::onReturnPressed);
    addWidget(m_edit);

    const SettingsXmlElement element = settingsElement();
    if (!element.isNull())
        m_history = element.textsByTag(kItem);
    m_completer = new QCompleter(m_history, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_edit->setCompleter(m_completer);

    QAction* apply = addAction(QIcon(QStringLiteral(":/tools/filter_apply")), tr("Apply filter"));
    apply->setObjectName(QStringLiteral("apply"));
    m_actions.insert(apply->objectName(), apply);

    auto* options = new QMenu(this);
    for (const auto& item : {std::make_pair("filter_case", QT_TR_NOOP("Case Sensitive")),
                             std::make_pair("hide_empty", QT_TR_NOOP("Hide empty folders"))}) {
        QAction* option = options->addAction(tr(item.second));
        option->setObjectName(QLatin1String(item.first));
        option->setCheckable(true);
        m_actions.insert(option->objectName(), option);
    }
    connect(options, &QMenu::triggered, this, &FilterBarCtrl::onTriggeredAdvanced);
    auto* advanced = new QToolButton(this);
    advanced->setObjectName(QStringLiteral("advanced"));
    advanced->setToolTip(tr("Advanced Filter Options"));
    advanced->setIcon(QIcon(QStringLiteral(":/docs/advanced")));
    advanced->setText(tr("Options"));
    advanced->setMenu(options);
    advanced->setPopupMode(QToolButton::InstantPopup);
    addWidget(advanced);

    QAction* reset = addAction(QIcon(QStringLiteral(":/docs/reset")), tr("Reset Filter to Default"));
    reset->setObjectName(QStringLiteral("reset"));
    m_actions.insert(reset->objectName(), reset);
    connect(this, &QToolBar::actionTriggered, this, &FilterBarCtrl::onTriggered);

    focusAction->setObjectName(QStringLiteral("filter-focus"));
    focusAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    focusAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(focusAction, &QAction::triggered, this, &FilterBarCtrl::onTriggeredGetFocus);

    onTriggered(reset);
}

NodeFilter FilterBarCtrl::buildFilter(const QString& text, bool caseSensitive, bool hideEmpty)
{
    NodeFilter filter;
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        filter.patterns << QRegExp(part.trimmed(), sensitivity, QRegExp::Wildcard);
    filter.hideEmpty = hideEmpty;
    return filter;
}

NodeFilter& FilterBarCtrl::build()
{
    NodeFilter& filter = sharedFilter();
    const NodeFilter built = buildFilter(m_edit->text(), m_actions.value(QStringLiteral("filter_case"))->isChecked(),
                                         m_actions.value(QStringLiteral("hide_empty"))->isChecked());
    filter.patterns = built.patterns;
    filter.hideEmpty = built.hideEmpty;
    return filter;
}

void FilterBarCtrl::remember(const QString& text)
{
    if (text.isEmpty() || m_history.contains(text, Qt::CaseSensitive))
        return;
    m_history.append(text);
    const SettingsXmlElement element = settingsElement();
    const int size = element.isNull() ? 20 : int(element.readUInt(XmlAttribute<quint32>{QStringLiteral("size"), 20}));
    while (m_history.size() > size)
        m_history.removeFirst();
    if (!element.isNull())
        element.setChildTexts(kItem, m_history);
    if (auto* model = qobject_cast<QStringListModel*>(m_completer->model()))
        model->setStringList(m_history);
}

void FilterBarCtrl::apply()
{
    remember(m_edit->text());
    emit triggerFilter(build());
}

void FilterBarCtrl::onReturnPressed()
{
    apply();
}

void FilterBarCtrl::onTriggered(QAction* action)
{
    if (action && action->objectName() == QLatin1String("reset")) {
        m_edit->clear();
        m_actions.value(QStringLiteral("filter_case"))->setChecked(false);
        m_actions.value(QStringLiteral("hide_empty"))->setChecked(NodeFilter().hideEmpty);
    }
    apply();
}

void FilterBarCtrl::onTriggeredAdvanced(QAction*)
{
    // An option alone filters nothing until there is a mask to apply it to.
    if (!build().isEmpty())
        apply();
}

void FilterBarCtrl::onTriggeredGetFocus()
{
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}
