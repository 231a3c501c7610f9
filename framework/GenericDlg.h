#pragma once

// The base of every dialog: F1 help for its help key, a managed button box,
// a fixed order of content hooks around accepting, a completeness check that
// enables OK and Apply, geometry and the "explained" flag saved under
// "dialogs"/<object name>, centring on first show and a first-show tour.
// Also the title band some dialogs put at their top and the page pop-up.

#include "BalloonTip.h"
#include "SettingsXml.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSemaphore>

class QPushButton;
class QTextBrowser;

class GenericDlg : public QDialog, public IPersistenceXML {
    Q_OBJECT
public:
    explicit GenericDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    virtual QString helpKey() const = 0;
    virtual void refreshContent() {}
    virtual void applyContent() {}
    virtual void setupContent() { applyContent(); }
    virtual bool isComplete() const = 0;
    virtual void reloadContent() {}
    virtual void onPageSelected(bool checked) {}
    virtual QPushButton* addButton(const QString& text, QDialogButtonBox::ButtonRole role);
    virtual void setButtonText(QDialogButtonBox::StandardButton button, const QString& text);
    virtual QString buttonText(QDialogButtonBox::StandardButton button) const;
    virtual void setDefaultButton(QDialogButtonBox::StandardButton button);
    virtual void centerOnScreen();

    void setButtonBox(QDialogButtonBox* box);
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }
    SettingsXmlElement settingsElement() const;
    ToolTipCtrl* toolTip() const { return m_toolTip; }
    bool geometryRestored() const { return m_geometryRestored != 0; }

    void save() override;
    void load() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override {}
    void loadXml(SettingsXmlElement element) override {}

signals:
    void completeChanged();
    void viewHelpContext(const GenericDlg* dlg);

public slots:
    virtual void onDialogChanged();
    virtual void onDialogClosed() {}
    virtual void onHelpDefault();
    virtual void onButtonBoxClicked(QAbstractButton* button);
    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The one-permit re-entrancy guard derived dialogs take around their own changes.
    QSemaphore& guard() { return m_guard; }

    QList<DialogTip> m_tips;

private:
    void markExplained();
    void handBackHelpView();

    QSemaphore m_guard{1};
    int m_geometryRestored = 0;
    ToolTipCtrl* m_toolTip = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// A label whose minimum height follows its wrapped text.
class RichLabel : public QLabel {
    Q_OBJECT
public:
    explicit RichLabel(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The title band of a dialog: icon, title and an optional description.
class DialogHeaderCtrl : public QWidget {
    Q_OBJECT
public:
    explicit DialogHeaderCtrl(QWidget* parent = nullptr);

    void setHeader(const QIcon& icon, const QString& title, const QString& description);
    QLabel* iconLabel() const { return m_icon; }
    RichLabel* titleLabel() const { return m_title; }
    RichLabel* descriptionLabel() const { return m_description; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void alignIcon();

    QLabel* m_icon = nullptr;
    RichLabel* m_title = nullptr;
    RichLabel* m_description = nullptr;
    class QVBoxLayout* m_iconColumn = nullptr;
};

// Gives a header the theme's drop shadow and room for it, or takes both away.
void applyDropShadow(QWidget* widget, bool on);

namespace Framework {
namespace Help {

// One page of HTML text in a dialog: the command-line help, the version page.
class PopupDlg : public GenericDlg {
    Q_OBJECT
public:
    // Runs a pop-up modally; tests replace it so that nothing blocks.
    using Runner = void (*)(PopupDlg& dialog);
    static void setRunner(Runner runner);

    PopupDlg();

    QString helpKey() const override { return QStringLiteral("get-started"); }
    bool isComplete() const override { return true; }
    QSize sizeHint() const override { return QSize(800, 600); }

    DialogHeaderCtrl* header() const { return m_header; }
    QTextBrowser* browser() const { return m_browser; }
    QLabel* copyrightLabel() const { return m_copyright; }

    static void showHtml(const QString& html, const QString& title, const QString& description);
    static void showSource(const QUrl& url, const QString& title, const QString& description);

private:
    static void run(PopupDlg& dialog);

    DialogHeaderCtrl* m_header = nullptr;
    QTextBrowser* m_browser = nullptr;
    QLabel* m_copyright = nullptr;
};

}
}
