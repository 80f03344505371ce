// The matching options as check items of the Options menu: each stored under its own setting the moment it changes,
// restored at start, and read as one engine::MatchOptions when a run or a survey begins.
#pragma once

#include "engine/TextPreparation.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QAction;
class QMenu;

namespace veltrane::ui {

class MatchOptionsMenu : public QObject
{
    Q_OBJECT
public:
    using WriteSetting = std::function<void(const QString &key, const QString &value)>;
    using ReadSetting = std::function<QString(const QString &key)>;

    // Adds the five items to the menu, all off; every toggle is written through write.
    MatchOptionsMenu(QMenu *menu, WriteSetting write, QObject *parent = nullptr);

    // Sets the items from the stored values ("true" is on; missing or anything else is off) without writing them.
    void restore(const ReadSetting &read);
    engine::MatchOptions options() const;

    QAction *ignoreCase() const { return items_[0].action; }
    QAction *ignoreAccents() const { return items_[1].action; }
    QAction *ignoreSpaces() const { return items_[2].action; }
    QAction *ignorePunctuation() const { return items_[3].action; }
    QAction *ignoreWordOrder() const { return items_[4].action; }

private:
    struct Item
    {
        QAction *action = nullptr;
        QString key;
        bool engine::MatchOptions::*option = nullptr;
    };
    std::array<Item, 5> items_;
};

} // namespace veltrane::ui
