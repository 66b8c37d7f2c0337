[BCK_STRGRSESSIONS]
|Aktív|Szám|Leírás|Forrás könyvtár|Cél könyvtár|Utolsó mentés|Következő mentés|Utolsó sikeres mentés

[BCK_STRFILTERCONST]
egyenlő
kisebb
nagyobb

[BCK_STRDAYSNAME]
Hétfő
Kedd
Szerda
Csütörtök
Péntek
Szombat
Vasárnap

[BCK_TABS]
Általános
Szűrő
Időzítő

[RST_STRGRDATEM]
|Folyamat|Időpont|Állomány

[RST_STRGRFILESM]
|Állomány|Könyvtár

[RST_STRGRFILTERM]
|Év|Hónap|Nap|Időpont|Folyamat|Állomány|Könyvtár

[WNDBROWSER_STRGRID]
Aktív|Látható|Ablak címe|Aktív vezérlő

[PROPEDITOR_STRGRIDS]
|Név|Új szöveg|Jelenlegi szöveg

[PROPEDITOR_NOTCOMPONENTS]

[SET_STRCOMPRESSION]
Gyors (nagyobb archívum)
Normál
Kicsi (lassabb)
