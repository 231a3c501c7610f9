#pragma once

// The start page: a panel over the main window with a version banner, the
// groups of command tiles on the left, the page of the selected group on the
// right (or the "Version Info" page), recently used files as links and a
// check box that decides whether the page comes back at the next start.
// Links run only what the view itself offers: the commands of its tiles and
// the verbs of its own file lists.

#include "Attributes.h"
#include "CommandInfo.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QVBoxLayout;

namespace Framework {

struct WelcomeGroup {
    QString title;
    QString description;
    QStringList commandIds;
};

// The groups the main window offers; replacing them deletes the old records.
const QList<WelcomeGroup*>& welcomeGroups();
void setWelcomeGroups(const QList<WelcomeGroup*>& groups);

// The newer version the update check found ("major.minor.patch"), or empty.
QString availableVersion();
void setAvailableVersion(const QString& version);

enum class WelcomeViewAttr : quint32 {
    None = 0,
    VersionInfo = 0x100,
};

class InfoLabel : public QLabel {
    Q_OBJECT
public:
    InfoLabel(const QString& title, QWidget* parent);
    QString title() const { return m_title; }
    virtual void refresh() {}

public slots:
    void onSessionStateChanged() { refresh(); }

protected:
    QString m_title;
};

// Up to seven existing files as numbered links "<verb>:<path>".
class InfoLabelFiles : public InfoLabel {
    Q_OBJECT
public:
    InfoLabelFiles(const QString& title, const QString& verb, const QString& icon, const QStringList& paths,
                   QWidget* parent);
    void refresh() override;

    QString verb() const { return m_verb; }
    void setExtraLink(const CommandInfo& command) { m_extra = command; }
    int shownCount() const { return m_shown; }

    static constexpr int maximumFiles = 7;

private:
    QStringList m_paths;
    QString m_verb;
    QString m_icon;
    CommandInfo m_extra;
    int m_shown = 0;
};

class LabelVersionInfo : public InfoLabel {
    Q_OBJECT
public:
    explicit LabelVersionInfo(QWidget* parent) : InfoLabel(QString(), parent) {}
    void refresh() override;
};

class WelcomeView : public QFrame, public Attributes<WelcomeViewAttr> {
    Q_OBJECT
public:
    WelcomeView(quint32 attributes, QWidget* parent);
    ~WelcomeView() override;

    InfoLabelFiles* addRecentFiles(const QString& title, const QString& verb, const QString& icon,
                                   const QStringList& paths);

    bool isAnyAction() const { return m_isAnyAction; }
    QListWidget* groupList() const { return m_groups; }
    QStackedWidget* pages() const { return m_stack; }
    QGroupBox* recentBox() const { return m_recent; }
    QCheckBox* showNextTime() const { return m_showNextTime; }
    // Null until the version page is first shown.
    LabelVersionInfo* versionLabel() const { return m_versionLabel; }

    // "verb:argument" split at the first colon; the argument keeps the rest.
    static QPair<QString, QString> splitLink(const QString& link);

signals:
    void welcomeViewClosed(bool isAnyAction);

public slots:
    void onLinkActivated(const QString& link);
    void onClose();
    void onSettingsChanged();
    void onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    using PageFill = std::function<void(QWidget* page, QVBoxLayout* content)>;
    void addPage(const QString& title, PageFill fill);
    void buildPage(QListWidgetItem* item);
    void addGroupPage(const WelcomeGroup& group);
    void fillGroupPage(QWidget* page, QVBoxLayout* layout, const WelcomeGroup& group);
    void addVersionPage();
    void fillVersionPage(QWidget* page, QVBoxLayout* layout);
    void saveState();
    bool isOwnLink(const QString& verb, const QString& argument) const;

    QHash<QListWidgetItem*, QWidget*> m_pageOfItem;
    // Pages not shown yet: made when first selected.
    QHash<QListWidgetItem*, PageFill> m_unbuiltPages;
    bool m_isAnyAction = false;
    QList<InfoLabelFiles*> m_recentLabels;
    QSet<QString> m_commandIds;
    QSet<QString> m_verbs;

    QFrame* m_banner = nullptr;
    QLabel* m_version = nullptr;
    QListWidget* m_groups = nullptr;
    QStackedWidget* m_stack = nullptr;
    QGroupBox* m_recent = nullptr;
    QCheckBox* m_showNextTime = nullptr;
    LabelVersionInfo* m_versionLabel = nullptr;
};

// The view over the main window, or null when it is switched off (feature,
// "nowelcome", or "welcome"/"show" false).
WelcomeView* showWelcomeView(quint32 attributes, QWidget* mainWindow);
// Three quarters of the area, kept within 640 x 480 and 1080 x 1080, centred.
void placeWelcomeView(QWidget* view, const QRect& area);

}
