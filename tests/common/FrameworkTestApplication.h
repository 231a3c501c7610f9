#pragma once

// The application object of the frame's tests: the real Framework::Application
// over fake platform services, with the program's folder redirected to a
// temporary folder before the settings document is first opened.

#include "Application.h"
#include "platform/FakeFrameworkPlatform.h"
#include "standins/Message.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// Records message boxes instead of showing them.
class FakeMessagePresenter : public Message::Presenter {
public:
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    QMessageBox::StandardButton show(const QString& title, const QString& text, QMessageBox::Icon icon,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                     QWidget*) override
    {
        shown.append({title, text, icon, buttons, defaultButton});
        return answer;
    }
    QList<Shown> shown;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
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
    FakeMessagePresenter messages;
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
