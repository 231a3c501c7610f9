#pragma once

// The views and dialogs of the libraries above the frame that the frame opens
// itself: the tool views of its docks, the log view, the file browser and the
// about dialog. The program sets a factory; without one the frame opens none
// of them. The frame connects the views' slots by their signatures, so a view
// only needs the slot names the frame's wiring uses.

#include <QtGlobal>

class NodeStatic;
class QString;
class QWidget;

namespace Framework {

class GenericView;

class IViewFactory {
public:
    virtual ~IViewFactory() = default;
    // The application log view; the words are those of the log's filter model.
    virtual GenericView* createLogView(const QString& name, int mode, quint32 mask, quint32 filter,
                                       QWidget* parent) = 0;
    virtual GenericView* createPreviewView(QWidget* parent) = 0;
    virtual GenericView* createPropertyView(const QString& name, QWidget* parent) = 0;
    virtual GenericView* createSmartView(const QString& name, QWidget* parent) = 0;
    virtual GenericView* createHelpView(const QString& name, QWidget* parent) = 0;
    // The file browser of a folder node ("browser").
    virtual GenericView* createFileBrowser(NodeStatic* folder, quint32 attributes, QWidget* parent) = 0;
    // Runs the about dialog modally.
    virtual void runAboutDialog(QWidget* parent) = 0;
};

// The program's view factory, or null before the program set one.
IViewFactory* viewFactory();
// Not owned; null forgets it.
void setViewFactory(IViewFactory* factory);

}
