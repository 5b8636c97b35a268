#include "low/Low.h"
#include "high/High.h"
#include <high/High.h>
#  include "high/High.h"
#include "../high/High.h"
#include <QWidget>
#include <windows.h>
