[BCK_TABS]
[bck_tabs]
A

[RST_STRGRDATEM
[]
x
[WNDBROWSER_STRGRID]
Naév|Méret