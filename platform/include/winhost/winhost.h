// The one gate through which the monitor's code reaches the platform. A build for the
// real system replaces the hosted implementation behind these headers, not the headers'
// users.
#pragma once

#include "winhost/clock.h"
#include "winhost/com.h"
#include "winhost/debug.h"
#include "winhost/errors.h"
#include "winhost/firewall.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/memory.h"
#include "winhost/monitor.h"
#include "winhost/process.h"
#include "winhost/registry.h"
#include "winhost/security.h"
#include "winhost/socket.h"
#include "winhost/spooler.h"
#include "winhost/sync.h"
#include "winhost/system.h"
#include "winhost/text.h"
#include "winhost/thread.h"
#include "winhost/types.h"
#include "winhost/window.h"
