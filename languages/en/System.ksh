[BCK_STRGRSESSIONS]
|Active|Number|Description|Source folder|Destination folder|Last backup|Next backup|Last success

[BCK_STRFILTERCONST]
equal to
smaller than
larger than

[BCK_STRDAYSNAME]
Monday
Tuesday
Wednesday
Thursday
Friday
Saturday
Sunday

[BCK_TABS]
General
Filter
Schedule

[RST_STRGRDATEM]
|Session|Time|Archive

[RST_STRGRFILESM]
|File|Folder

[RST_STRGRFILTERM]
|Year|Month|Day|Time|Session|File|Folder

[WNDBROWSER_STRGRID]
Active|Visible|Window title|Active control

[PROPEDITOR_STRGRIDS]
|Name|New text|Current text

[PROPEDITOR_NOTCOMPONENTS]

[SET_STRCOMPRESSION]
Fast (larger archive)
Normal
Small (slower)
