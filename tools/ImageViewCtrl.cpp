/*
 * Replaces the label's own painting: the setters store a picture or caption and ask for a repaint,
 * and paintEvent() works out size and place anew each time.
 */
#include "ImageViewCtrl.h"

#include <QPainter>

ImageViewCtrl::ImageViewCtrl(QWidget* parent) : QLabel(parent) {}

ImageViewCtrl::~ImageViewCtrl() = default;

void ImageViewCtrl::setPicture(QPixmap* picture)
{
    // The label now owns the picture and deletes the former one.
    m_picture.reset(picture);
    update();
}

void ImageViewCtrl::setCaption(const QString& text, const QColor& color)
{
    setText(text);
    m_captionColor = color;
    update();
}

void ImageViewCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.save();
    QRectF area(rect());
    if (m_picture && !m_picture->isNull()) {
        const bool fits = rect().contains(m_picture->rect());
        area.adjust(5, 5, -5, -5);
        QPixmap shown = *m_picture;
        if (!fits && area.width() > 0 && area.height() > 0) {
            // The larger ratio decides: 400 x 300 in an area of 200 x 100 gives 3 against 2, so
            // the height becomes 100 and the width 133.
            if (m_picture->height() / area.height() > m_picture->width() / area.width())
                shown = m_picture->scaledToHeight(int(area.height()), Qt::FastTransformation);
            else
                shown = m_picture->scaledToWidth(int(area.width()), Qt::FastTransformation);
        }
        const QRectF placed((area.width() - shown.width()) / 2 + 5, (area.height() - shown.height()) / 2 + 5,
                            shown.width(), shown.height());
        painter.drawPixmap(placed.topLeft(), shown);
        // With a picture, the caption is centred and wrapped within it, not within the whole
        // label.
        area = placed;
    }
    painter.setPen(m_captionColor);
    QFont spaced = font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 8.0);
    painter.setFont(spaced);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextIncludeTrailingSpaces, text());
    painter.restore();
}
