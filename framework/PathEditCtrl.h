#pragma once

// The location field of option pages: a caption and a line edit.

#include <QWidget>

class QLabel;
class QLineEdit;

class PathEditCtrl : public QWidget {
    Q_OBJECT
public:
    explicit PathEditCtrl(QWidget* parent = nullptr);

    void setLabel(const QString& text);
    QString label() const;
    // The trimmed text.
    QString location() const;
    void setLocation(const QString& path);
    QLineEdit* editor() const { return m_edit; }

signals:
    void completeChanged();

private:
    QLabel* m_label;
    QLineEdit* m_edit;
};
