#pragma once

// Stands in for the hex editor's commander until the hex editor exists: the
// signals that ask for a node to be opened in a hex editor tab and the
// open-file command.

#include "IFeatureCommander.h"
#include "hexeditor/templates/TemplateTypes.h"

#include <QObject>

namespace HexEditor {

class Commander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    Commander() = default;
    ~Commander() override;

    int openFileRequests = 0;

public slots:
    // Lets the user choose a file and opens it; the stand-in only counts.
    virtual void triggerOpenFile() { ++openFileRequests; }

signals:
    void openInHexEditor(NodeCore* node);
    // Template Auto lets the editor choose from the data at offsetTmpl.
    void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, Templates::Type type,
                         qulonglong offsetTmpl);
};

}
