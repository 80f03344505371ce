// The matching options' check items.
#include "MatchOptionsMenu.h"

#include "files/Settings.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>

namespace veltrane::ui {

// Each Made row carries one option's object name, menu text, tip, setting key and the
// engine::MatchOptions member it stands for; the member pointer is kept in the item so options()
// can set the right field without naming it.
MatchOptionsMenu::MatchOptionsMenu(QMenu *menu, WriteSetting write, QObject *parent) : QObject(parent)
{
    struct Made
    {
        const char *name;
        QString text;
        QString tip;
        QString key;
        bool engine::MatchOptions::*option;
    };
    const Made made[] = {
        {"ignoreCaseAction", QStringLiteral("Ignore &Case"), QStringLiteral("\"JOHN SMITH\" matches \"John Smith\""),
         files::keys::IgnoreCase, &engine::MatchOptions::ignoreCase},
        {"ignoreAccentsAction", QStringLiteral("Ignore &Accents"), QStringLiteral("\"José\" matches \"Jose\""),
         files::keys::IgnoreAccents, &engine::MatchOptions::ignoreAccents},
        {"ignoreSpacesAction", QStringLiteral("Ignore Extra &Spaces"),
         QStringLiteral("Leading, trailing and repeated spaces do not count"), files::keys::IgnoreSpaces,
         &engine::MatchOptions::ignoreSpaces},
        {"ignorePunctuationAction", QStringLiteral("Ignore &Punctuation"),
         QStringLiteral("Punctuation and symbols do not count: \"O'Neil\" matches \"ONeil\""),
         files::keys::IgnorePunctuation, &engine::MatchOptions::ignorePunctuation},
        {"ignoreWordOrderAction", QStringLiteral("Ignore &Word Order"),
         QStringLiteral("\"Smith John\" matches \"John Smith\""), files::keys::IgnoreWordOrder,
         &engine::MatchOptions::ignoreOrder},
    };
    // made and items_ both hold five entries in the same order, so index k pairs them; the
    // accessors in the header depend on that order (0 is case, 4 is word order).
    for (std::size_t k = 0; k < items_.size(); ++k) {
        QAction *action = menu->addAction(made[k].text);
        action->setObjectName(QString::fromLatin1(made[k].name));
        action->setCheckable(true);
        action->setToolTip(made[k].tip);
        action->setStatusTip(made[k].tip);
        // The key is copied out of made because the lambda outlives the constructor, while made
        // does not.
        const QString key = made[k].key;
        // Every toggle writes "true" or "false" at once through write; restore blocks these
        // signals so setting the stored state writes nothing back.
        connect(action, &QAction::toggled, this,
                [write, key](bool on) { write(key, on ? QStringLiteral("true") : QStringLiteral("false")); });
        items_[k] = {action, key, made[k].option};
    }
}

void MatchOptionsMenu::restore(const ReadSetting &read)
{
    for (const Item &item : items_) {
        const QSignalBlocker quiet(item.action); // restoring an option is not a change of it
        // Leading and trailing spaces and any letter case are accepted, so " TRUE " is on, while
        // "1", "yes" or a missing value is off.
        item.action->setChecked(
            read(item.key).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    }
}

engine::MatchOptions MatchOptionsMenu::options() const
{
    engine::MatchOptions options;
    // Each of the five fields is taken from its item's check mark as it is now, not from the
    // stored setting.
    for (const Item &item : items_)
        options.*item.option = item.action->isChecked();
    return options;
}

} // namespace veltrane::ui
