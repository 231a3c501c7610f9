#pragma once

// The editor control's commands, in the order they are created. The editing
// ones exist only while the hex editor's edit feature is on.

#include <QString>

namespace HexEditor {

enum class EditorAction : int {
    Back,
    Forward,
    GoToOffset,
    GoToSector,
    Save,
    AllowEdit,
    Undo,
    Redo,
    Revert,
    FillBlock,
    Paste,
    SetTemplatePosition,
    SetTemplateCopyPosition,
    BlockBegin,
    BlockEnd,
    SaveSelection,
    InsertFromFile,
    SelectAll,
    ClearSelection,
    Copy,
    CopyFormatted,
    ToggleBookmark,
    NextBookmark,
    PreviousBookmark,
    Find,
    FindPrevious,
    FindNext,
    Count
};

constexpr int EditorActionCount = int(EditorAction::Count);

// The action's object name, "hexBack" ... "hexFindNext".
QString editorActionId(EditorAction action);
// Save, Allow Edit, Undo, Redo, Revert changes, Fill block and Paste.
bool isEditingAction(EditorAction action);

}
