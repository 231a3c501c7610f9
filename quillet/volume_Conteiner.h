#pragma once

// The drive list: a white panel of tiles, one per ready volume, from which the
// user picks the volume to scan. Thirty tiles are made with the panel and
// reused by every enumeration; more volumes get more tiles. A mouse release
// focuses a tile (light blue), a double click reports it.

#include <QFrame>
#include <QVector>

class CVolume;
class volume_RWidget;

struct VolumeTile {
    volume_RWidget* tile = nullptr;
    // Null while the tile is unused.
    CVolume* volume = nullptr;
    bool used = false;
    bool focused = false;
};

class volume_Conteiner : public QFrame {
    Q_OBJECT
public:
    explicit volume_Conteiner(QWidget* parent = nullptr);

    // Fills the first unused tile, or a new one when all are used.
    void addVolume(CVolume* volume);
    // Every tile unused, hidden and unfocused.
    void clearVolumes();
    void resetTileStyles();
    // Rows of tiles 300 pixels apart as the width allows.
    void layoutTiles();

    const QVector<VolumeTile>& tiles() const { return m_tiles; }
    // The volumes of the used tiles, in tile order.
    QList<CVolume*> volumes() const;

signals:
    void needClearFocus();
    void dblClicked(int index, quint64 volume);
    void vContNeedContMenu();
    void vol_list_clear();
    void vol_has_focus();

public slots:
    void volumeHasFocus();
    void dbClicked();
    void needContMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeTile(int y);
    int indexOf(QObject* tile) const;

    QVector<VolumeTile> m_tiles;
};

// Whether the volume is the one the running system is on.
bool isSystemDrive(CVolume* volume);
