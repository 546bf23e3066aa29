#pragma once
/* Identifiers of the Windows desktop program's resources, menu commands and controls. Read by the
   compiler, by the resource compiler and by the UI test driver, which sends the commands that a
   user's clicks send. Plain defines, so that the resource compiler understands them. */

/* Icons; the lowest number is the program file's own icon. */
#define ZQ_ICON_APPLICATION 1
#define ZQ_ICON_PORT 2

/* Main window: the menu commands. */
#define ZQ_CMD_SEND 101
#define ZQ_CMD_QUIT 102
#define ZQ_CMD_PORT 103
#define ZQ_CMD_ABOUT 104
#define ZQ_CMD_FAST_WRITER 105
#define ZQ_CMD_LOG 106
#define ZQ_CMD_SEND_AGAIN 107

/* Port selection dialog. The items "Com1".."Com4" and "Other:" are ZQ_ID_PORT_ITEM + 0..4. */
#define ZQ_ID_RADIO_GROUP 200
#define ZQ_ID_PORT_ITEM 201
#define ZQ_ID_OTHER_PORT 210
#define ZQ_ID_PORT_OK 211
#define ZQ_ID_PORT_CANCEL 212

/* "Fast and verified" dialog. */
#define ZQ_ID_FAST_CHECK 400
#define ZQ_ID_FAST_RATE_LABEL 401
#define ZQ_ID_FAST_RATES 402
#define ZQ_ID_FAST_OK 403
#define ZQ_ID_FAST_CANCEL 404

/* Log window. */
#define ZQ_ID_LOG_TEXT 500

/* Progress window. */
#define ZQ_ID_LABEL1 300
#define ZQ_ID_PROGRESS_CANCEL 301
