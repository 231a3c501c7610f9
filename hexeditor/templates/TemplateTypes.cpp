#include "TemplateTypes.h"

#include "Node.h"

#include <QCoreApplication>

namespace HexEditor {
namespace Templates {

namespace {

const char* const kTitles[] = {
    QT_TRANSLATE_NOOP("HexEditor::Templates", "No template"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "Master Boot Record"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "NTFS Boot Sector"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "FAT Boot Sector"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "FAT32 Boot Sector"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "exFAT Boot Sector"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "HFS+ Volume Header"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "Ext2/3/4 SuperBlock"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "NTFS MFT File Record"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "FAT Directory Entry"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "exFAT Directory Entry"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "LDM Private Header"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "LDM TOC Block"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "LDM VMDB Block"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "LDM KLog Block"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "LDM VBLK Block"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "HFS+ Catalog Node"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "HFS+ File Record"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "GUID Partition Table"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "UFS Superblock"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "UFS Inode"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "Ext2/3/4 Inode"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "BtrFS Superblock"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "ReFS Boot Sector"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "ReFS Entry"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "ApFS Volume Superblock"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "ApFS File System"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "ApFS Inode"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "JFS Volume Superblock"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "JFS Inode"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "XFS Volume Superblock"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "XFS AG Free Space Block"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "XFS AG Inodes Block"),
    QT_TRANSLATE_NOOP("HexEditor::Templates", "XFS AG Inode"),
};

} // namespace

QString typeTitle(int type)
{
    if (type < None || type >= Automatic)
        return QString();
    return QCoreApplication::translate("HexEditor::Templates", kTitles[type]);
}

void registerTemplateMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<Type>("Templates::Type");
        qRegisterMetaType<Type>("HexEditor::Templates::Type");
        qRegisterMetaType<Node*>("Templates::Node*");
        qRegisterMetaType<Node*>("HexEditor::Templates::Node*");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace Templates
} // namespace HexEditor
