#pragma once

#include <QIconEngine>

namespace Framework {

// Answers QIcon's hooks (sizes, null test, scaled pixmaps) from an engine's
// own availableSizes() and pixmap(), so that an icon made by the engine
// behaves like one Qt made itself on high-density screens.
class HookedIconEngine : public QIconEngine {
public:
    void virtual_hook(int id, void* data) override
    {
        switch (id) {
        case QIconEngine::AvailableSizesHook: {
            auto* argument = static_cast<QIconEngine::AvailableSizesArgument*>(data);
            argument->sizes = availableSizes(argument->mode, argument->state);
            break;
        }
        case QIconEngine::IsNullHook:
            *static_cast<bool*>(data) = isNullIcon();
            break;
        case QIconEngine::ScaledPixmapHook: {
            auto* argument = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
            const qreal scale = argument->scale > 0 ? argument->scale : 1.0;
            argument->pixmap = pixmap(argument->size * scale, argument->mode, argument->state);
            if (!argument->pixmap.isNull())
                argument->pixmap.setDevicePixelRatio(scale);
            break;
        }
        default:
            QIconEngine::virtual_hook(id, data);
        }
    }

protected:
    virtual bool isNullIcon() = 0;
};

}
