#pragma once

// Registers the QML module "QuickFlux" 1.1: ActionCreator, Middleware, MiddlewareList.
void registerQuickFluxQmlTypes();
