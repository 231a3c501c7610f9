/*
 * Holds the table that ties each template type to the function that creates its model, grouped
 * under titles for the selector. The table keeps the titles as untranslated source text, and
 * catalogueGroupTitle() translates one when it is asked for. Each factory is an instance of
 * createModel, which needs the complete model class, hence the include of every model header. A
 * new template therefore needs its header here and an entry in a group.
 */
#include "Catalogue.h"

#include "ApfsModels.h"
#include "BtrfsRefsModels.h"
#include "ExFatModels.h"
#include "ExtModels.h"
#include "FatBootModel.h"
#include "FatDirEntryModel.h"
#include "GptModel.h"
#include "HfsModels.h"
#include "JfsModels.h"
#include "LdmModels.h"
#include "MbrModel.h"
#include "MftRecordModel.h"
#include "NtfsBootModel.h"
#include "UfsModels.h"
#include "XfsModels.h"

#include <QCoreApplication>

namespace HexEditor {
namespace Templates {

// Looks the title up at each call, so the result follows the translators installed at that moment;
// a title without a translation comes back as it is.
QString catalogueGroupTitle(const char* title)
{
    // The context must stay letter for letter the one in the QT_TRANSLATE_NOOP marks below. The
    // marks only make the titles known to Qt's translation tools, and a differing context would
    // leave them untranslated.
    return QCoreApplication::translate("HexEditor::Templates::SelectorCtrl", title);
}

// Builds the table at the first call and hands out the same one afterwards. The compiler does not
// check that an entry's type is the one its model sets in its constructor, so the two must be kept
// matched by hand: ApfsBoot, for example, goes with ApfsBootModel, which calls setType(ApfsBoot).
const QVector<CatalogueGroup>& catalogue()
{
    // Each model class puts its factory (createModel<Class>) in place of nullptr.
    static const QVector<CatalogueGroup> groups = {
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Partition Records"),
         {{Mbr, createModel<MbrModel>}, {Gpt, createModel<GptModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "NTFS templates"),
         {{NtfsBoot, createModel<NtfsBootModel>}, {MftRecord, createModel<MftRecordModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "FAT/FAT32 Templates"),
         {{FatBoot, createModel<FatBootModel>},
          {Fat32Boot, createModel<Fat32BootModel>},
          {FatDirEntry, createModel<FatDirEntryModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Microsoft (exFAT) templates"),
         {{ExFatBoot, createModel<ExFatBootModel>}, {ExFatEntry, createModel<ExFatEntryModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Microsoft (ReFS) templates"),
         {{RefsBoot, createModel<RefsBootModel>}, {RefsEntry, createModel<RefsEntryModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Apple (HFS+) templates"),
         {{HfsBoot, createModel<HfsBootModel>},
          {HfsCatalogFile, createModel<HfsCatalogFileModel>},
          {HfsFileRecord, createModel<HfsFileRecordModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Apple (ApFS) templates"),
         {{ApfsBoot, createModel<ApfsBootModel>},
          {ApfsFSys, createModel<ApfsFSysModel>},
          {ApfsINode, createModel<ApfsINodeModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Linux (Ext) templates"),
         {{ExtBoot, createModel<ExtBootModel>}, {ExtInode, createModel<ExtInodeModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Linux (BtrFS) templates"),
         {{BtrSuperBlock, createModel<BtrSuperBlockModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Linux/Unix (JFS) templates"),
         {{JfsBoot, createModel<JfsBootModel>}, {JfsINode, createModel<JfsINodeModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Linux/Unix (XFS) templates"),
         {{XfsBoot, createModel<XfsBootModel>},
          {XfsAgf, createModel<XfsAgfModel>},
          {XfsAgi, createModel<XfsAgiModel>},
          {XfsDin, createModel<XfsDinModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Unix (UFS) templates"),
         {{UfsBoot, createModel<UfsBootModel>}, {UfsInode, createModel<UfsInodeModel>}}},
        {QT_TRANSLATE_NOOP("HexEditor::Templates::SelectorCtrl", "Logical Disk Manager (LDM) templates"),
         {{LdmPrivHead, createModel<LdmPrivHeadModel>},
          {LdmToc, createModel<LdmTocModel>},
          {LdmVmdb, createModel<LdmVmdbModel>},
          {LdmKlog, createModel<LdmKlogModel>},
          {LdmVblk, createModel<LdmVblkModel>}}},
    };
    // The table has static storage, so callers may keep the reference.
    return groups;
}

} // namespace Templates
} // namespace HexEditor
