#pragma once

// An editor control over an in-memory storage, and what the tests read back
// from its pictures.

#include "../MemoryTarget.h"

#include "EditorCtrl.h"
#include "Storage.h"
#include "Themes.h"

#include "ComponentInfo.h"
#include "FrameworkTestApplication.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QTest>

namespace EditorTests {

// A kernel object of any size: bytes past the memory read as zeros.
class SizedTarget : public MemoryTarget {
public:
    SizedTarget(quint64 totalBytes, quint32 sectorSize = 512)
        : MemoryTarget(qMin<quint64>(totalBytes / sectorSize, 64), sectorSize), total(totalBytes)
    {
    }
    quint64 GetTotalSize() override { return total; }
    quint64 GetTotalSectors() override { return (total + sectorSize - 1) / sectorSize; }
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        if ((sector + count) * sectorSize <= quint64(data.size()))
            return MemoryTarget::TransferSectors(read, sector, count, buffer, error);
        // Past the memory: reads give zeros, writes are dropped.
        if (read)
            memset(buffer, 0, size_t(count) * sectorSize);
        return true;
    }
    quint64 total;
};

// Rows of data below the header, as a height for the control.
inline int heightForRows(const HexEditor::EditorCtrl& editor, int rows)
{
    return editor.headerHeight() + rows * editor.lineHeight() + editor.lineHeight() / 2;
}

struct Editor {
    explicit Editor(quint64 bytes = 64 * 512, quint32 sectorSize = 512, int rows = 20, bool readOnly = false)
        : target(bytes, sectorSize), storage(&target), editor(&storage, readOnly)
    {
        editor.resize(1000, heightForRows(editor, rows));
        // A hidden widget gets its resize event only when shown.
        editor.updateLayout();
    }
    QImage grab()
    {
        QImage image(editor.size(), QImage::Format_RGB32);
        editor.render(&image);
        return image;
    }
    SizedTarget target;
    HexEditor::Storage storage;
    HexEditor::EditorCtrl editor;
};

// Pixels of the area whose colour lies within tolerance of the colour.
inline int countColor(const QImage& image, const QRect& area, const QColor& color, int tolerance = 8)
{
    int count = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - color.red()) <= tolerance && qAbs(pixel.green() - color.green()) <= tolerance &&
                qAbs(pixel.blue() - color.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

// Pixels of the area that differ from the background.
inline int inkPixels(const QImage& image, const QRect& area, const QColor& background)
{
    const QRect clipped = area & image.rect();
    return clipped.width() * clipped.height() - countColor(image, clipped, background, 0);
}

inline QColor themeColor(const char* key)
{
    return ThemePalette::current().color(QStringLiteral("hex-view/") + QLatin1String(key));
}

// A golden text beside the tests, empty when it is missing.
inline QString golden(const char* name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/hexeditor/editor/golden/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The boxes the program showed, answered with messages().answer.
inline FakeMessagePresenter& messages()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

// Shows the control in an active window with the focus, so that its
// widget shortcuts answer keys.
inline bool giveFocus(HexEditor::EditorCtrl& editor)
{
    editor.show();
    QApplication::setActiveWindow(&editor);
    editor.setFocus();
    return QTest::qWaitForWindowActive(&editor) && editor.hasFocus();
}

// Answers the go-to and fill dialogs while it lives.
struct ScriptedDialogs : HexEditor::EditorDialogs {
    ScriptedDialogs() { HexEditor::setEditorDialogs(this); }
    ~ScriptedDialogs() override { HexEditor::setEditorDialogs(nullptr); }
    bool goToOffset(HexEditor::Storage&, quint64 caretOffset, quint64& result, QWidget*) override
    {
        askedCaret = caretOffset;
        result = offset;
        return accept;
    }
    bool goToSector(HexEditor::Storage&, quint64& result, QWidget*) override
    {
        result = offset;
        return accept;
    }
    bool goToMftRecord(HexEditor::Storage&, quint64& result, QWidget*) override
    {
        result = offset;
        return accept;
    }
    bool goToCatalogNode(HexEditor::Storage&, quint64& result, QWidget*) override
    {
        result = offset;
        return accept;
    }
    bool fillPattern(const DiskArea&, QByteArray& result, QWidget*) override
    {
        result = pattern;
        return accept;
    }
    quint64 offset = 0;
    quint64 askedCaret = 0;
    QByteArray pattern;
    bool accept = true;
};

// The edit feature of the hex editor, switched for one test.
struct EditFeature {
    explicit EditFeature(bool on)
        : was(HexEditor::ComponentInfo::instance().isFeatureEnabled(quint64(HexEditor::Features::Edit)))
    {
        HexEditor::ComponentInfo::instance().setFeatures(quint64(HexEditor::Features::Edit), on);
    }
    ~EditFeature() { HexEditor::ComponentInfo::instance().setFeatures(quint64(HexEditor::Features::Edit), was); }
    bool was;
};

}
