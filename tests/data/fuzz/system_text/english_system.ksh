[BCK_STRGRSESSIONS]
No.|Active|Description|Source|Destination|Last run|Next run

[BCK_STRDAYSNAME]
Monday
Tuesday
Wednesday
Thursday
Friday
Saturday
Sunday
[BCK_TABS]
Folders
Filters
Schedule

[RST_STRGRFILESM]
Name|Size|Date
