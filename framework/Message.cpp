/*
 * Shows message boxes that can count down to their default button and can be silenced by a check
 * box whose state is kept in the settings. The static helpers build a box on the stack, pass it to
 * run() and read the answer afterwards, so a presenter must not return before the box is finished.
 * For a box that can be silenced, prepareAlwaysShow() first looks up the stored state and attaches
 * the check box, and storeRemembered() writes it back when the dialog finishes. The next call then
 * skips the box and, for a question, returns the stored response.
 */
#include "Message.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "FileIcon.h"
#include "IProcessResult.h"
#include "Themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSplashScreen>

namespace {

// The default way to show a box: exec() blocks in a nested event loop until the box is finished.
class ModalPresenter : public Message::Presenter {
public:
    void run(Message& box) override { box.exec(); }
};

// Not owned: nothing here deletes it, so it must live as long as it is set. Null selects the modal
// presenter.
Message::Presenter* g_presenter = nullptr;

QString applicationTitle()
{
    if (auto* app = Framework::Application::instance())
        return app->applicationTitle();
    return QCoreApplication::applicationName();
}

void restoreCursors()
{
    if (auto* app = Framework::Application::instance())
        app->restoreCursors();
}

// A free function has no tr(), so the translation context is named by hand.
QString alwaysShowText()
{
    return QCoreApplication::translate("Message", "Always show this message");
}

}

void Message::setPresenter(Presenter* presenter)
{
    g_presenter = presenter;
}

void Message::run(Message& box)
{
    static ModalPresenter modal;
    // Also done in the constructor, but a splash screen may have appeared between building the box
    // and running it, and could cover it.
    closeSplashScreen();
    restoreCursors();
    (g_presenter ? g_presenter : &modal)->run(box);
}

void Message::closeSplashScreen()
{
    // A console program has no QApplication and therefore no widgets to search.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<QSplashScreen*>(widget); splash && splash->isVisible())
            splash->close();
    }
}

// The raw text is kept as the pattern for the countdown. The result starts as the default button,
// so there is a value to store if the box finishes without a click.
Message::Message(const QString& title, const QString& text, QMessageBox::Icon icon,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton, int countdown,
                 QWidget* parent)
    : QMessageBox(parent), m_pattern(text), m_result(defaultButton), m_countdown(countdown)
{
    registerIconResources();
    setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    if (!ApplicationIdentity::iconFile.isEmpty()) {
        setWindowIcon(fileIcon(ApplicationIdentity::iconFile));
    } else {
        QIcon windowIcon;
        for (const QString& file : ApplicationIdentity::iconSet)
            addIconFile(windowIcon, file);
        setWindowIcon(windowIcon);
    }
    setMinimumWidth(300);
    // Text that starts with < is taken as ready markup, other text becomes a paragraph. Both are
    // shown as rich text, so a literal < or & has to come as an entity.
    if (!text.isEmpty())
        setText(text.startsWith(QLatin1Char('<')) ? text : QStringLiteral("<p>") + text);
    setTextFormat(Qt::RichText);
    setIcon(icon);
    // Changing the flags re-creates the window and moves the focus to the first
    // button, which Enter then presses: the default button is set afterwards.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    setStandardButtons(buttons);
    if (defaultButton != QMessageBox::NoButton)
        setDefaultButton(defaultButton);
    if (m_countdown > 0) {
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, &Message::tick);
    }
    // QMessageBox does not hand out its button box, so it is looked up among the children by type.
    if (auto* box = findChild<QDialogButtonBox*>()) {
        connect(box, &QDialogButtonBox::rejected, this, &QWidget::close);
        connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(box, &QDialogButtonBox::clicked, this, [this](QAbstractButton* button) {
            // For a button added with its own text standardButton() gives NoButton, so callers
            // with such buttons compare clickedButton() instead.
            m_result = standardButton(button);
            if (buttonRole(button) == QMessageBox::RejectRole)
                done(0);
        });
    }
    // The box's own buttons finish it without passing through our done(), so
    // the remembered state is stored whenever the dialog finishes.
    connect(this, &QDialog::finished, this, &Message::storeRemembered);
    closeSplashScreen();
}

QSize Message::sizeHint() const
{
    return QSize(320, 120);
}

void Message::resizeEvent(QResizeEvent* event)
{
    QMessageBox::resizeEvent(event);
    // Applied after the base class has handled the resize, so 320 x 120 replaces whatever minimum
    // was set before, including the width of 300 from the constructor.
    setMinimumSize(sizeHint());
}

void Message::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    if (m_countdown > 0) {
        // The first tick runs at once, so %1 is not seen unreplaced. With a countdown of 3 the box
        // shows 2 immediately, then 1 and 0, and the default button is clicked after three full
        // seconds.
        tick();
        m_timer.start();
    }
}

void Message::tick()
{
    --m_countdown;
    if (m_countdown < 0) {
        m_timer.stop();
        // A real click sends the timeout through the same path as a user's answer. Without a
        // default button the counting just stops and the box stays open.
        if (QPushButton* button = defaultButton())
            button->animateClick(100);
        return;
    }
    // Works on a copy of the pattern: replacing %1 in the shown text would leave nothing for the
    // next tick.
    setText(QString(m_pattern).replace(QLatin1String("%1"), QString::number(m_countdown)));
}

void Message::done(int result)
{
    // Stopped first, so that no later tick clicks a button of a finished box.
    m_timer.stop();
    QMessageBox::done(result);
}

void Message::storeRemembered()
{
    // Only prepareAlwaysShow() sets the check box; other boxes store nothing.
    if (!m_alwaysShow)
        return;
    const SettingsXmlElement element = messageElement(m_key);
    element.writeAttribute(m_showAttribute, m_alwaysShow->isChecked());
    // The check box counts as a button. OK plus check box makes 2, and there is no choice worth
    // storing; Yes, No and check box make 3, and the response is kept.
    if (buttons().size() > 2) {
        const int clicked = clickedButton() ? int(standardButton(clickedButton())) : m_result;
        element.writeAttribute(QStringLiteral("response"), clicked);
    }
    element.save();
}

SettingsXmlElement Message::messageElement(const QString& key)
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return SettingsXmlElement();
    const SettingsXmlElement messages = settings->rootChild(QStringLiteral("messages"));
    // An empty key means the attributes sit on the messages element itself, shared by all callers
    // that pass none.
    return key.isEmpty() ? messages : messages.child(key);
}

bool Message::prepareAlwaysShow(Message* box, const XmlAttribute<bool>& show, const QString& key,
                                const QString& checkText)
{
    // False means the user has silenced this message: the box stays untouched and the caller must
    // not run it.
    if (!messageElement(key).readBool(show))
        return false;
    auto* check = new QCheckBox(checkText, box);
    check->setChecked(true);
    box->addButton(check, QMessageBox::ResetRole);
    // Ticking the box must not count as an answer.
    check->blockSignals(true);
    // These three fields tell storeRemembered() what to write and where, so they are set together.
    box->m_alwaysShow = check;
    box->m_key = key;
    box->m_showAttribute = show.name;
    return true;
}

// Returns 0 for "ask the user", with the check box already attached. Otherwise it gives the stored
// response, or the default if none was stored.
int Message::rememberedAnswer(Message* box, const XmlAttribute<bool>& show, int defaultAnswer, const QString& key)
{
    if (prepareAlwaysShow(box, show, key, alwaysShowText()))
        return 0;
    return messageElement(key).readInt({QStringLiteral("response"), defaultAnswer});
}

QMessageBox::StandardButton Message::showMessage(const QString& title, const QString& text, QMessageBox::Icon icon,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton, int countdown,
                                                 QWidget* parent)
{
    Message box(title, text, icon, buttons, defaultButton, countdown, parent);
    run(box);
    return QMessageBox::StandardButton(box.answer());
}

int Message::ask(const QString& title, const QString& text, const XmlAttribute<bool>& show, const QString& key,
                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                 QMessageBox::StandardButton defaultButton, QWidget* parent)
{
    Message box(title, text, icon, buttons, defaultButton, 0, parent);
    // If the user unticks the box and clicks No, visibility false and response 65536
    // (QMessageBox::No) are stored, and the next call returns 65536 without showing anything. A
    // default of NoButton is 0, so a silenced message with no stored response is asked again,
    // without the check box.
    int answer = rememberedAnswer(&box, show, defaultButton, key);
    if (answer == 0) {
        run(box);
        answer = box.answer();
    }
    return answer;
}

void Message::showRemembered(const QString& text, quint8 result, const XmlAttribute<bool>& show, const QString& key,
                             QWidget* parent)
{
    Message box(applicationTitle(), text, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::NoButton, 0, parent);
    // There is no answer to reuse here, so a silenced message simply ends the call.
    if (!prepareAlwaysShow(&box, show, key, alwaysShowText()))
        return;
    registerIconResources();
    box.setIconPixmap(IProcessResult::resultPixmap(result, 32));
    run(box);
}

bool Message::promptUpdate(const QString& text, QWidget* parent)
{
    Message box(tr("Software Update"), text, QMessageBox::NoIcon, QMessageBox::NoButton, QMessageBox::NoButton, 0,
                parent);
    box.setIconPixmap(fileIcon(QStringLiteral(":/tools/48/check_updates")).pixmap(48, 48));
    // Built by hand and not through prepareAlwaysShow(), because this state belongs to the general
    // settings. Its signals are blocked for the same reason as there.
    auto* check = new QCheckBox(tr("Automatically check for software updates"), &box);
    check->setChecked(true);
    box.addButton(check, QMessageBox::ResetRole);
    check->blockSignals(true);
    QPushButton* install = box.addButton(tr("&Download and Install"), QMessageBox::ActionRole);
    box.addButton(tr("&Not now"), QMessageBox::ActionRole);
    box.setDefaultButton(install);
    run(box);
    // Written whichever button closed the box: declining the update still keeps the choice about
    // automatic checks.
    if (SettingsXml* settings = SettingsXml::instance())
        settings->rootChild(QStringLiteral("general"))
            .child(QStringLiteral("triggers"))
            .writeAttribute(QStringLiteral("updates"), check->isChecked());
    // Both buttons have their own text and no standard code, so the answer is told by comparing
    // pointers; anything but the install button counts as no.
    return box.clickedButton() == install;
}
