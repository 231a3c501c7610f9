#pragma once

// The strip below a hex editor window's editor: caret position, selection,
// number format and edit state, and the progress of the editor's workers with
// a stop button. It only reformats what the editor's signals carry.

#include "DiskArea.h"
#include "Metrics.h"

#include <QLocale>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
enum ResultCode : quint8;

namespace HexEditor {

class StatusCtrl : public QWidget {
    Q_OBJECT
public:
    explicit StatusCtrl(QWidget* parent = nullptr);

    QLabel* selectionLabel() const { return m_selection; }
    QLabel* sectorLabel() const { return m_sector; }
    QLabel* offsetLabel() const { return m_offset; }
    QLabel* lineLabel() const { return m_line; }
    QLabel* columnLabel() const { return m_column; }
    QLabel* formatLabel() const { return m_format; }
    QLabel* editableLabel() const { return m_editable; }
    QProgressBar* progressBar() const { return m_progress; }
    QToolButton* stopButton() const { return m_stop; }

    // The selection's text; empty for no selection (start 0, count 0).
    QString selectionText(const DiskArea& selection, quint32 bytesPerSector) const;

signals:
    void stopProcess();

public slots:
    void onCursorMoved(HexEditor::Metrics::Caret caret);
    void onSelectionChanged(DiskArea selection, uint bytesPerSector);
    void onStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    void onThreadProgress(int percent);
    void onThreadFinished(ResultCode code, QString note = QString());

private:
    QLabel* addLabel(const char* name, int minimumWidth, Qt::Alignment alignment);
    QString grouped(quint64 value) const { return m_locale.toString(value); }

    QLocale m_locale;
    bool m_hexOffsets = false;
    QToolButton* m_stop;
    QProgressBar* m_progress;
    QLabel* m_selection;
    QLabel* m_sector;
    QLabel* m_offset;
    QLabel* m_line;
    QLabel* m_column;
    QLabel* m_format;
    QLabel* m_editable;
};

}
