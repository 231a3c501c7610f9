#pragma once

// The side panels of a hex editor window that later work fills: structure
// templates, bookmarks, data inspector and cluster chains. Each is a tool view
// with its final name and the signals and slots the window wires; until their
// content exists they show nothing and only keep what they are told.

#include "DiskArea.h"
#include "EditorMarks.h"
#include "Metrics.h"
#include "StorageKinds.h"
#include "templates/Coloring.h"
#include "templates/Model.h"
#include "templates/Node.h"
#include "templates/TemplateTypes.h"
#include "templates/TemplatesView.h"

#include "GenericView.h"

#include <QVariantList>

namespace HexEditor {

class Storage;

class BookmarksView : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-bookmarks";

    BookmarksView(BookmarkSource* model, const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }

signals:
    void bookmarkSelected(qulonglong offset);

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian) {}
    void onEditorCursorMoved(HexEditor::Metrics::Caret caret) {}

private:
    BookmarkSource* m_model;
    QString m_caption;
};

class DataInspectorView : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-inspector";

    explicit DataInspectorView(QWidget* parent = nullptr);

signals:
    void bigEndianChanged(bool on);

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian) {}
    void onEditorCursorMoved(HexEditor::Metrics::Caret caret) {}
};

class ClusterChainsView : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-cluster-chains";

    explicit ClusterChainsView(QWidget* parent = nullptr);

    FileViewMode fileViewMode() const { return m_mode; }

signals:
    void clusterSelected(qulonglong offset);

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian) {}
    void onFileViewModeChanged(HexEditor::FileViewMode mode) { m_mode = mode; }

private:
    FileViewMode m_mode = FileViewFile;
};

}
