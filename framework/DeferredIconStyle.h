#pragma once

// The application's style with its standard icons made when first drawn or
// measured. Qt reads its own icon files by asking every image plug-in first,
// which loads them all, and a window asks for icons it never shows (the menu
// bar's extension arrow, a command link's arrow its caller replaces): those
// reads, and the plug-ins, wait until an icon is really wanted.

#include <QProxyStyle>

class DeferredIconStyle : public QProxyStyle {
public:
    // Over the base style, which it takes; the platform's default without one.
    explicit DeferredIconStyle(QStyle* base = nullptr) : QProxyStyle(base) {}
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
