#pragma once

// The application object of the frame's tests: the real Framework::Application
// over fake platform services, with the program's folder redirected to a
// temporary folder before the settings document is first opened.

#include "Application.h"
#include "platform/FakeFrameworkPlatform.h"
#include "platform/NetworkSharesFake.h"
#include "platform/DriveLetters.h"
#include "platform/SoundOutput.h"
#include "Message.h"

#include <QCheckBox>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>

// Answers message boxes instead of showing them: records each box, then
// unticks its check boxes when asked and clicks the chosen button (a standard
// button, or a custom one by text); with neither it closes the box unanswered.
class FakeMessagePresenter : public Message::Presenter {
public:
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        bool alwaysShow;
        int buttonCount;
    };
    void run(Message& box) override
    {
        QPushButton* preferred = box.defaultButton();
        shown.append({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                      preferred ? box.standardButton(preferred) : QMessageBox::NoButton, box.alwaysShowBox() != nullptr,
                      box.buttons().size()});
        if (uncheck) {
            for (QAbstractButton* button : box.buttons()) {
                if (auto* check = qobject_cast<QCheckBox*>(button))
                    check->setChecked(false);
            }
        }
        QAbstractButton* chosen = box.button(answer);
        for (QAbstractButton* button : box.buttons()) {
            if (!clickText.isEmpty() && button->text() == clickText)
                chosen = button;
        }
        if (chosen)
            chosen->click();
        else
            box.done(0);
    }
    QList<Shown> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QString clickText;
    bool uncheck = false;
};

struct FrameworkTestPlatform {
    FrameworkTestPlatform();
    ~FrameworkTestPlatform();

    QTemporaryDir folder;
    Platform::FakeProgramPaths paths;
    Platform::FakeExternalOpener opener;
    Platform::FakeBootEnvironment boot;
    Platform::FakeSystemSleep sleep;
    Platform::FakeSystemErrorTexts errorTexts;
    Platform::FakeNetworkState network;
    FakeMessagePresenter messages;
    Platform::FakeSoundOutput sounds;
    Platform::FakeDriveLetters driveLetters;
    // No test reaches the network: share mappings and browsing go here.
    Platform::FakeNetworkShares shares;
};

class FrameworkTestApplication : private FrameworkTestPlatform, public Framework::Application {
public:
    FrameworkTestApplication(int& argc, char** argv);

    static FrameworkTestApplication* instance();
    FrameworkTestPlatform& platform() { return *this; }
    QString programFolder() const { return folder.path(); }

    // The settings file and the log's top-level texts as the first start left them.
    QByteArray firstSettingsFile;
    QStringList firstLogTexts;
};
