#pragma once

#include "shot.h"

// The Discover tab, moments, the market, the merchant centre and the receipt code.
namespace wexa::screens
{

QCoro::Task<QWidget *> discoverPage(ScreenEnv &env);
QCoro::Task<QWidget *> momentsPage(ScreenEnv &env);
QCoro::Task<QWidget *> marketPage(ScreenEnv &env);
void marketBought(QWidget *navigator);
void marketSold(QWidget *navigator);
void marketOpenProduct(QWidget *navigator);
QCoro::Task<QWidget *> merchantPage(ScreenEnv &env);
QCoro::Task<QWidget *> receiptPage(ScreenEnv &env);
// True once the screen on top has loaded what it shows.
bool discoverLoaded(QWidget *navigator);

} // namespace wexa::screens
