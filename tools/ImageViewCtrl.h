#pragma once

// A label that paints a picture fitted into itself and a spaced caption
// centred over it: the picture page of the file previews.

#include <QColor>
#include <QLabel>
#include <QPixmap>

#include <memory>

class ImageViewCtrl : public QLabel {
    Q_OBJECT
public:
    explicit ImageViewCtrl(QWidget* parent = nullptr);
    ~ImageViewCtrl() override;

    // Takes the picture over; null removes it.
    void setPicture(QPixmap* picture);
    void setCaption(const QString& text, const QColor& color);

    const QPixmap* picture() const { return m_picture.get(); }
    QColor captionColor() const { return m_captionColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QPixmap> m_picture;
    QColor m_captionColor{QStringLiteral("#808080")};
};
