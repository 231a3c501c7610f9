#pragma once

// One tile of the drive list: the volume's icon, its name, a bar of the used
// space and the free-space text. It tells its panel when it is clicked.

#include <QWidget>

class QLabel;
class QProgressBar;

class volume_RWidget : public QWidget {
    Q_OBJECT
public:
    explicit volume_RWidget(QWidget* parent = nullptr);

    QLabel* iconLabel() const { return m_icon; }
    QLabel* nameLabel() const { return m_name; }
    QProgressBar* usedBar() const { return m_used; }
    QLabel* freeLabel() const { return m_free; }

signals:
    void checkFocus();
    void dbClicked();
    void needContMenu();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_icon;
    QLabel* m_name;
    QProgressBar* m_used;
    QLabel* m_free;
};
