#pragma once

// The location row of option pages: a caption (or a check box that switches
// the row on), a line edit and a "..." button that opens a file or folder
// chooser.

#include <QWidget>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

class PathEditCtrl : public QWidget {
    Q_OBJECT
public:
    // What a chooser is asked for.
    struct Choice {
        int mode = 0; // 0 a file to save, 1 an existing file to open, 2 an existing folder
        QString title;
        QString start;
        QString filter;
        int options = 0; // QFileDialog::Options
        // A line shown under the file list, such as what a saved file will disclose.
        QString note;
    };
    // Answers a choice with a path, empty when cancelled. Tests replace the
    // system's dialogs with one of their own; null puts those back.
    using Chooser = std::function<QString(QWidget* parent, const Choice& choice)>;
    static void setChooser(Chooser chooser);
    // Runs the current chooser: the system's dialogs or the tests' own.
    static QString choose(QWidget* parent, const Choice& choice);

    explicit PathEditCtrl(QWidget* parent = nullptr);
    // An empty filter always chooses a folder.
    PathEditCtrl(const QString& dialogTitle, const QString& filter, QWidget* parent = nullptr);

    // The trimmed text.
    QString location() const;
    // The absolute folder of the location, normalised.
    QString locationFolder() const;
    // Path macros are expanded.
    void setLocation(const QString& path);
    // The text of both the caption and the check box.
    void setLabel(const QString& text);
    QString label() const;
    void setCheckable(bool on);
    bool isCheckable() const { return m_checkable; }
    void setDialogTitle(const QString& title) { m_dialogTitle = title; }
    void setFilter(const QString& filter) { m_filter = filter; }
    void setMode(int mode) { m_mode = mode; }
    int mode() const { return m_mode; }
    void setFileDialogOptions(int options) { m_fileDialogOptions = options; }

    QLineEdit* editor() const { return m_edit; }
    QCheckBox* checkBox() const { return m_checkBox; }
    QLabel* caption() const { return m_caption; }
    QToolButton* browseButton() const { return m_browseButton; }

signals:
    // A receiver that clears confirmed makes the chooser open again.
    void locationSelected(const QString& path, bool& confirmed);
    void completeChanged();

public slots:
    void onBrowse();
    void onSelected(bool checked);

private:
    Choice choice() const;
    void showCaption();

    int m_mode = 0;
    QString m_dialogTitle;
    QString m_filter;
    int m_fileDialogOptions = 0;
    bool m_checkable = false;
    QLabel* m_caption;
    QLineEdit* m_edit;
    QCheckBox* m_checkBox;
    QToolButton* m_browseButton;
};
