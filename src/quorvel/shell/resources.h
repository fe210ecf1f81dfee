// resources.h - ids of the application's menu bars and the registration
// entry of each resource file.  Windows and dialogs are known by the
// resource ids their handlers are named after; menu commands by their tags.
#ifndef RESOURCES_H
#define RESOURCES_H

#define QL_MENUBAR_MAIN 1022     // task window
#define QL_MENUBAR_PRODUCT 1080  // image, multi-band, table and table display windows
#define QL_MENUBAR_QRVL 1081     // label/text, keywords, hierarchy and new label windows
#define QL_DLG_ABOUT 104
#define QL_DLG_LINE_SAMPLE_SEL 148
#define QL_DLG_DECODE_PROGRESS 160  // a long JPEG 2000 decode, with Cancel

// Submenu tags of our menu bars (tags no command uses).
#define QL_MENU_FILE 1012
#define QL_MENU_IMAGE 1013
#define QL_MENU_QUBE 1014
#define QL_MENU_TABLE 1015
#define QL_MENU_LABEL 1016
#define QL_MENU_HELP 1017
#define QL_MENU_VIEW 1018
#define QL_MENU_LARGE_IMAGE 1055  // the block commands of a partially shown image

void ql_register_menubar_1022(void);  // also the product windows' bar
void ql_register_menubar_qrvl(void);
void ql_register_dlg_104(void);

#endif
