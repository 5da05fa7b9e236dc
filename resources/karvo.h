// Resource and command ids, shared by the resource definitions and the code.
#pragma once

// Menu 301 and icon 301; the frame takes both from this id.
#define ID_RESOURCE 301

// Bitmaps: the menu's pictures and the main window's two states.
#define IDB_TODISK 351
#define IDB_ONEUP 352
#define IDB_TWOUP 353
#define IDB_FOURUP 354
#define IDB_PRINTING 356
#define IDB_IDLE 777

// Dialogs.
#define IDD_OPEN 501
#define IDD_ABOUT 502
#define IDD_OUTFILE 503
#define IDD_WATERMARK 2000

// File menu.
#define IDM_FILE 401
#define IDM_PRINT 410
#define IDM_ABOUT 411
#define IDM_PREVIEW 412
#define IDM_PREVIEWPRINT 413

// Option groups: the first id of each is its base.
#define IDM_LPT1 801
#define IDM_LPT2 802
#define IDM_LPT3 803
#define IDM_COM1 804
#define IDM_COM2 805
#define IDM_COM3 806
#define IDM_TOFILE 807
#define IDM_HALFTONE53 811
#define IDM_HALFTONE75 812
#define IDM_HALFTONE85 813
#define IDM_HALFTONE100 814
#define IDM_HALFTONE133 815
#define IDM_ONEUP 821
#define IDM_TWOUP 822
#define IDM_FOURUP 823
#define IDM_TAB2 861
#define IDM_TAB3 862
#define IDM_TAB4 863
#define IDM_TAB5 864
#define IDM_TAB6 865
#define IDM_TAB7 866
#define IDM_TAB8 867
#define IDM_TAB9 868
#define IDM_TAB10 869
#define IDM_BINDNONE 880
#define IDM_BIND25 881
#define IDM_BIND50 882
#define IDM_BORDERNONE 900
#define IDM_BORDERTHIN 901
#define IDM_BORDERFOUNTAIN 902
#define IDM_WMNONE 911
#define IDM_WMVERYLIGHT 912
#define IDM_WMLIGHT 913
#define IDM_WMMEDIUM 914
#define IDM_WMDARK 915
#define IDM_WMOUTLINE 916
#define IDM_CHARSETAUTO 920
#define IDM_CHARSETUTF8 921
#define IDM_CHARSETLATIN1 922
#define IDM_CHARSETASIS 923
// The character sets the system's converter reads, in a block of their
// own: a name of no menu item (from the command line), then the menu's.
#define IDM_CHARSETNAMED 940
#define IDM_CHARSETCP1252 941
#define IDM_CHARSETLATIN9 942
#define IDM_CHARSETCP1250 943
#define IDM_CHARSETLATIN2 944
#define IDM_CHARSETCP1251 945
#define IDM_CHARSETKOI8R 946
#define IDM_CHARSETCP437 947
#define IDM_CHARSETCP850 948
#define IDM_CHARSETSJIS 949
#define IDM_CHARSETGB18030 950
#define IDM_CHARSETBIG5 951
#define IDM_CHARSETEUCKR 952
#define IDM_PAPERLETTER 930
#define IDM_PAPERA4 931
#define IDM_DIRAUTO 960
#define IDM_DIRLTR 961
#define IDM_DIRRTL 962

// Toggles and commands of the Settings menu.
#define IDM_PAGENUMBERS 831
#define IDM_DATESTAMP 841
#define IDM_FILENAME 851
#define IDM_SAVESETTINGS 870
#define IDM_LINENUMBERS 890
#define IDM_FORMFEEDS 895
#define IDM_DSC 896
#define IDM_EDITTEXT 910

// Watermark text dialog.
#define IDC_WMLINE1 2010
#define IDC_WMLINE2 2011
#define IDC_WMLINE3 2012

// Print dialog.
#define IDC_DIRECTORY 610
#define IDC_FILENAME 611
#define IDC_DIRLIST 612
#define IDC_FILELIST 613
#define IDC_COPIES 614
#define IDC_PAGES 615

// Output-file dialog.
#define IDC_OUTFILE 504
#define IDC_OUTCANCEL 352
#define IDC_DONTOVERWRITE 998
