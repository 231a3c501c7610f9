#pragma once

// The program's message box: the application's title and icon, rich text, no
// close button, an optional count-down that presses the default button, and
// an optional "Always show this message" check box whose state and answer are
// kept under "messages" in the settings document. Boxes run through a
// presenter so that tests answer them without a modal loop.

#include "SettingsXml.h"

#include <QMessageBox>
#include <QTimer>

class QCheckBox;

class Message : public QMessageBox {
    Q_OBJECT
public:
    // Runs a box modally and returns when it is closed.
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void run(Message& box) = 0;
    };
    // Null restores the real modal boxes; the caller keeps ownership.
    static void setPresenter(Presenter* presenter);

    Message(const QString& title, const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton, int countdown = 0, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The standard button clicked; the default button until one is.
    int answer() const { return m_result; }
    QCheckBox* alwaysShowBox() const { return m_alwaysShow; }
    QString key() const { return m_key; }
    int countdown() const { return m_countdown; }

    static QMessageBox::StandardButton showMessage(const QString& title, const QString& text, QMessageBox::Icon icon,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::Ok,
                                                   int countdown = 0, QWidget* parent = nullptr);
    static int ask(const QString& title, const QString& text, const XmlAttribute<bool>& show, const QString& key,
                   QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton, QWidget* parent = nullptr);
    static void showRemembered(const QString& text, quint8 result, const XmlAttribute<bool>& show,
                               const QString& key, QWidget* parent = nullptr);
    static bool promptUpdate(const QString& text, QWidget* parent = nullptr);

    // Adds the checked always-show box when the message is still shown; false
    // when the user silenced it.
    static bool prepareAlwaysShow(Message* box, const XmlAttribute<bool>& show, const QString& key,
                                  const QString& checkText);
    // 0 when the box must be shown, else the answer remembered for it.
    static int rememberedAnswer(Message* box, const XmlAttribute<bool>& show, int defaultAnswer, const QString& key);
    // "messages"/<key>, or "messages" itself for an empty key.
    static SettingsXmlElement messageElement(const QString& key);
    static void closeSplashScreen();
    // Runs a box built by the caller through the presenter, as the statics do.
    static void present(Message& box) { run(box); }

public slots:
    void tick();

public:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static void run(Message& box);
    void storeRemembered();

    QCheckBox* m_alwaysShow = nullptr;
    QString m_pattern;
    QString m_key;
    QString m_showAttribute;
    QTimer m_timer;
    int m_result = QMessageBox::NoButton;
    int m_countdown = 0;
};
