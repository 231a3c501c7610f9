#pragma once

// The dialog in which one task is set up before it is queued: the task's
// option pages as a tree, and a strip of steps from "Start" through the
// pages to "Complete". The strip switches the task's start dialog (this one)
// and its final message on and off, and pages with a checkable box on and off.

#include "preferences/FeatureContainerDlg.h"
#include "preferences/FeatureSequenceCtrl.h"

class ProcessingOptions;

class FeatureTaskDlg : public FeatureContainerDlg, public IProperty {
    Q_OBJECT
public:
    // Runs a dialog modally and returns its result; tests replace it so that nothing blocks.
    using Runner = int (*)(FeatureTaskDlg& dialog);
    static void setRunner(Runner runner);
    static int run(FeatureTaskDlg& dialog);

    ProcessingOptions& options() const { return m_options; }
    FeatureSequenceCtrl* strip() const { return m_strip; }

    void addSheet(FeatureSheet* page, QTreeWidgetItem* parent) override;
    void refreshContent() override;
    void onPageSelected(bool checked) override;
    PropertyItem* properties() override;
    QSize sizeHint() const override;

signals:
    void pageModified(const FeatureSheet* sheet);

public slots:
    void onStepSelected(const QString& name);
    void onStepActivated(const QString& name);
    void onCurrentPageItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) override;

protected:
    friend class ProcessingOptions;
    // Takes the options' pages as its children.
    FeatureTaskDlg(ProcessingOptions& options, quint16 attributes, QWidget* parent = nullptr);

    void showHeaders(FeatureSheet* page) override;

private slots:
    void onPageChanged();

private:
    QVector<SequenceStepInfo> steps() const;
    void showTaskHeader();
    void showParts();
    void showSwitches();
    // Bits 62 and 63 are the user's: they are kept in the task's own element.
    void storeSwitches();

    ProcessingOptions& m_options;
    FeatureSequenceCtrl* m_strip = nullptr;
};
