/*
 * Builds a Qt Test program around a class without test slots.
 */
#include "TestSupport.h"
#include <QtTest>
class TestGlobals : public QObject { Q_OBJECT };
QTEST_MAIN(TestGlobals)
#include "test_globals.moc"
