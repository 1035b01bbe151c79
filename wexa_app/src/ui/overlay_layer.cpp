/*
 * Tags a widget with a dynamic property, and finds the nearest tagged widget by walking up the
 * parents from a starting widget, itself included, no further than its window.
 */
#include "overlay_layer.h"

#include <QVariant>
#include <QWidget>

namespace wexa
{

namespace
{
constexpr char kLayerProperty[] = "wexaOverlayLayer";
} // namespace

void markOverlayLayer(QWidget *layer)
{
    layer->setProperty(kLayerProperty, true);
}

QWidget *overlayLayer(QWidget *context)
{
    for (QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (widget->property(kLayerProperty).toBool())
            return widget;
        if (widget->isWindow())
            return widget;
    }
    return nullptr;
}

} // namespace wexa
