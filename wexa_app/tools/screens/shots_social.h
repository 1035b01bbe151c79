#pragma once

#include "shot.h"

// Contacts, friends, profiles, the block list, chat info and groups, search and scan.
namespace wexa::screens
{

QCoro::Task<QWidget *> contactsPage(ScreenEnv &env);
QCoro::Task<QWidget *> addFriendPage(ScreenEnv &env);
void addFriendFind(QWidget *navigator);
QCoro::Task<QWidget *> friendProfile(ScreenEnv &env);
QCoro::Task<QWidget *> blockedProfile(ScreenEnv &env);
QCoro::Task<QWidget *> blocklistPage(ScreenEnv &env);
QCoro::Task<QWidget *> chatInfoGroup(ScreenEnv &env);
QCoro::Task<QWidget *> chatInfoMember(ScreenEnv &env);
QCoro::Task<QWidget *> chatInfoDirect(ScreenEnv &env);
QCoro::Task<QWidget *> groupMembers(ScreenEnv &env);
QCoro::Task<QWidget *> groupInviteDialog(ScreenEnv &env);
QCoro::Task<QWidget *> createGroupDialog(ScreenEnv &env);
QCoro::Task<QWidget *> globalSearch(ScreenEnv &env);
QCoro::Task<QWidget *> chatSearch(ScreenEnv &env);
QCoro::Task<QWidget *> scanPage(ScreenEnv &env);
void scanMyCode(QWidget *navigator);
// True once the top page of the navigator has loaded what it shows.
bool socialLoaded(QWidget *navigator);

} // namespace wexa::screens
