/* Resource ids shared by halvik's scripts and the program. */
#ifndef HALVIK_RESOURCE_IDS_H
#define HALVIK_RESOURCE_IDS_H
#define IDM_MAINMENU 1
#endif
